#include "tools/webserver/WebServer.h"

#include <cstdio>

namespace {

struct TStandInPage {
    const char* path;
    const char* title;
    const char* lead;
};

// Served as UTF-8; the dialogs read nothing of them but the links.
constexpr TStandInPage kPages[] = {
    {"/agreement", "用户协议", "请阅读并同意用户协议与风险揭示书。"},
    {"/usercenter", "用户中心", "您的账户资料与服务期限。"},
    {"/feedback", "意见反馈", "欢迎告诉我们您的意见与建议。"},
    {"/survey", "满意度调查", "感谢您参与本次满意度调查。"},
};

}  // namespace

CLoopbackWebServer::~CLoopbackWebServer() { Stop(); }

std::vector<THttpRequest> CLoopbackWebServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_requests;
}

void CLoopbackWebServer::SetPress(const std::string& command)
{
    // It lands inside a script literal: letters, digits, "_" and "$" only.
    for (char c : command)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return;
    std::lock_guard<std::mutex> lock(m_guard);
    m_press = command;
}

std::string CLoopbackWebServer::PageFor(std::string_view path, std::string_view press)
{
    for (const TStandInPage& page : kPages) {
        if (path != page.path)
            continue;
        const std::string base = std::string(page.path) + "/";
        std::string html =
            "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + std::string(page.title) +
            "</title>\n<style>body{margin:0;font:14px sans-serif;background:#f4f6fa;color:#1f2a3d}"
            "header{background:#1f3b63;color:#fff;padding:14px 20px;font-size:18px}"
            "p{margin:18px 20px}nav{margin:24px 20px}"
            "a{display:inline-block;margin-right:16px;padding:8px 26px;border-radius:4px;text-decoration:none}"
            "#ok{background:#c8102e;color:#fff}#close{background:#dfe3ea;color:#1f2a3d}</style></head>\n"
            "<body><header>" +
            std::string(page.title) + "</header><p>" + page.lead +
            "</p>\n<nav><a id=\"ok\" href=\"" + base + "$BTN_OK\">提交</a><a id=\"close\" href=\"" + base +
            "$BTN_CLOSE\">关闭</a></nav>\n<script>\n"
            "window.addEventListener('load', function () {\n"
            "  requestAnimationFrame(function () { requestAnimationFrame(function () {\n"
            "    new Image().src = '/shown?page=" + std::string(page.path + 1) + "';\n";
        if (!press.empty())
            html += "    location.href = '" + base + std::string(press) + "';\n";
        html += "  }); });\n});\n</script></body></html>\n";
        return html;
    }
    return "";
}

std::string CLoopbackWebServer::FormField(std::string_view body, std::string_view name)
{
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    for (std::size_t from = 0; from <= body.size();) {
        std::size_t end = body.find('&', from);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view field = body.substr(from, end - from);
        from = end + 1;
        if (field.size() <= name.size() || field.substr(0, name.size()) != name || field[name.size()] != '=')
            continue;
        const std::string_view value = field.substr(name.size() + 1);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '+') {
                out += ' ';
            } else if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
                out += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
                i += 2;
            } else {
                out += value[i];
            }
        }
        return out;
    }
    return "";
}

std::string HttpReply(int status, std::string_view body, bool close)
{
    const char* reason = status == 200 ? "OK"
        : status == 400                ? "Bad Request"
        : status == 404                ? "Not Found"
        : status == 413                ? "Content Too Large"
                                       : "Error";
    char head[256];
    std::snprintf(head, sizeof head,
        "HTTP/1.1 %d %s\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
        "Content-Length: %zu\r\nConnection: %s\r\n\r\n",
        status, reason, body.size(), close ? "close" : "keep-alive");
    return head + std::string(body);
}

std::size_t CLoopbackWebServer::OnBytes(int, std::string_view in, TReply* reply)
{
    THttpRequest request;
    std::size_t used = 0;
    switch (ParseHttpRequest(in, &request, &used)) {
    case THttpParse::NeedMore:
        return 0;
    case THttpParse::Malformed:
        reply->bytes = HttpReply(400, "", true);
        reply->close = true;
        return in.size();
    case THttpParse::TooLarge:
        reply->bytes = HttpReply(413, "", true);
        reply->close = true;
        return in.size();
    case THttpParse::Complete:
        break;
    }
    std::string press;
    {
        std::lock_guard<std::mutex> lock(m_guard);
        press = m_press;
        if (request.path != "/favicon.ico")
            m_requests.push_back(request);
    }
    m_changed.notify_all();
    if (m_observer)
        m_observer();
    const std::string page = PageFor(request.path, press);
    const bool close = request.version == "HTTP/1.0" || request.Header("Connection") == "close";
    reply->bytes = page.empty() ? HttpReply(404, "", close) : HttpReply(200, page, close);
    reply->close = close;
    return used;
}
