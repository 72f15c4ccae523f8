/*
 * Answers HTTP requests with a small fixed set of Chinese pages and keeps a record of what was
 * asked for. The base class hands arriving bytes to OnBytes, which parses one request, records it,
 * has PageFor build the page and wraps that with HttpReply. The record and the command a page is
 * to press are shared with other threads under m_guard. A page reports that it was shown with a
 * request of its own, which takes the same path. FormField stands apart and decodes one field of a
 * posted form.
 */
#include "tools/webserver/WebServer.h"

#include <cstdio>

namespace {

// A stand-in page of the maker's web host. The dialog pages (the agreement,
// the user centre, the feedback and the survey) end in the two links the
// dialogs close on; the home and service-chat pages open in the user's own
// browser, where such links would lead nowhere, and have none.
struct TStandInPage {
    // Matched whole against the request's path, and also the prefix of the dialog links, as in
    // "/agreement/$BTN_OK".
    const char* path;
    // Like lead, body and okLabel, this goes into the page unescaped, so the text must already be
    // valid markup.
    const char* title;
    const char* lead;
    const char* body;     // markup of our own, never anything a client sent
    const char* okLabel;  // nullptr: a page without the dialog links
};

// Served as UTF-8. The links come first in the keyboard's order (tabindex),
// so Tab from the browser reaches "$BTN_OK" before any field of the page.
constexpr TStandInPage kPages[] = {
    {"/", "首页", "行情资讯终端 · 本机演示站",
        "<section class=\"tiles\">"
        "<a class=\"tile\" href=\"/agreement\"><b>用户协议</b><span>协议与风险揭示书</span></a>"
        "<a class=\"tile\" href=\"/usercenter\"><b>用户中心</b><span>账户资料与服务期限</span></a>"
        "<a class=\"tile\" href=\"/feedback\"><b>意见反馈</b><span>告诉我们您的建议</span></a>"
        "<a class=\"tile\" href=\"/survey\"><b>满意度调查</b><span>花一分钟为我们打分</span></a>"
        "</section>"
        "<p class=\"note\">本页由本机测试服务器提供，仅用于演示，不连接任何真实服务。</p>",
        nullptr},
    {"/agreement", "用户协议", "请阅读并同意用户协议与风险揭示书。",
        "<ol class=\"terms\">"
        "<li>本软件提供的行情、资讯与策略仅供参考，不构成投资建议。</li>"
        "<li>证券市场有风险，投资需谨慎；据此操作，风险自担。</li>"
        "<li>请妥善保管您的账号与密码，勿转借他人使用。</li>"
        "<li>因网络、设备等原因造成的数据延迟或中断，本公司不承担责任。</li>"
        "</ol>",
        "同意"},
    {"/usercenter", "用户中心", "您的账户资料与服务期限。",
        "<table class=\"facts\">"
        "<tr><th>账户类型</th><td>演示账户</td></tr>"
        "<tr><th>产品</th><td>岚枢丙款</td></tr>"
        "<tr><th>服务期限</th><td>长期有效</td></tr>"
        "<tr><th>登录方式</th><td>本机测试站</td></tr>"
        "</table>",
        "确定"},
    {"/feedback", "意见反馈", "欢迎告诉我们您的意见与建议。",
        "<label class=\"field\">您的意见<textarea rows=\"4\" placeholder=\"请输入您的意见或建议\"></textarea></label>"
        "<label class=\"field\">联系方式<input type=\"text\" placeholder=\"电话或电子邮箱（选填）\"></label>",
        "提交"},
    {"/survey", "满意度调查", "感谢您参与本次满意度调查。",
        "<fieldset><legend>您对行情速度是否满意？</legend>"
        "<label><input type=\"radio\" name=\"q1\" checked>满意</label>"
        "<label><input type=\"radio\" name=\"q1\">一般</label>"
        "<label><input type=\"radio\" name=\"q1\">不满意</label></fieldset>"
        "<fieldset><legend>您最常用的功能是？</legend>"
        "<label><input type=\"radio\" name=\"q2\" checked>策略</label>"
        "<label><input type=\"radio\" name=\"q2\">资讯</label>"
        "<label><input type=\"radio\" name=\"q2\">个股</label>"
        "<label><input type=\"radio\" name=\"q2\">资产管理</label></fieldset>",
        "提交"},
    {"/page/portalpage/wpa.php", "在线客服", "客服服务时间：交易日 8:30 - 17:00。",
        "<div class=\"chat\"><p class=\"bubble\">您好，我是岚枢客服。本机演示站没有值班客服，"
        "请通过“意见反馈”留下您的问题。</p></div>",
        nullptr},
};

// One look for every page: the maker's site as a stand-in, not the
// program's own pages (those have their stylesheet in the program folder).
constexpr const char* kStyle =
    "*{box-sizing:border-box}"
    "body{margin:0;font:14px/1.6 \"WenQuanYi Micro Hei\",\"Microsoft YaHei\",\"PingFang SC\",sans-serif;"
    "background:#eef1f6;color:#1f2a3d}"
    "header{display:flex;align-items:baseline;gap:14px;background:linear-gradient(90deg,#17314f,#24507f);"
    "color:#fff;padding:10px 20px}"
    "header .brand{font-size:20px;font-weight:bold;letter-spacing:2px}"
    "header h1{margin:0;font-size:16px;font-weight:normal;opacity:.9}"
    "main{max-width:720px;margin:12px auto;padding:0 12px}"
    ".card{background:#fff;border-radius:8px;box-shadow:0 1px 4px rgba(20,40,70,.12);padding:14px 22px}"
    ".lead{margin:0 0 12px;color:#4a5a72}"
    ".terms li{margin:6px 0}"
    ".facts{border-collapse:collapse;width:100%}"
    ".facts th,.facts td{text-align:left;padding:8px 10px;border-bottom:1px solid #e3e7ee}"
    ".facts th{width:30%;color:#6a7890;font-weight:normal}"
    ".field{display:block;margin:10px 0;color:#4a5a72}"
    ".field textarea,.field input{display:block;width:100%;margin-top:4px;padding:8px;border:1px solid #cfd6e1;"
    "border-radius:4px;font:inherit}"
    "fieldset{border:1px solid #e3e7ee;border-radius:6px;margin:10px 0;padding:8px 14px}"
    "fieldset label{margin-right:18px}"
    ".tiles{display:grid;grid-template-columns:1fr 1fr;gap:12px}"
    ".tile{display:block;padding:14px 16px;border-radius:6px;background:#f5f7fb;color:#1f2a3d;text-decoration:none;"
    "border:1px solid #e3e7ee}"
    ".tile b{display:block;font-size:15px;color:#17314f}.tile span{color:#6a7890}"
    ".note{color:#8a96a8;font-size:12px;margin-top:16px}"
    ".bubble{display:inline-block;background:#e8f0fb;border-radius:12px;padding:10px 14px;margin:0}"
    "nav{display:flex;gap:14px;justify-content:flex-end;margin-top:12px}"
    "nav a{display:inline-block;padding:8px 28px;border-radius:4px;text-decoration:none}"
    "#ok{background:#c8102e;color:#fff}#close{background:#dfe3ea;color:#1f2a3d}";

}  // namespace

// OnBytes uses m_guard, m_requests and m_press on the server thread, so that thread must end
// before these members are destroyed.
CLoopbackWebServer::~CLoopbackWebServer() { Stop(); }

// Returns a copy made under the lock, since the server thread may append to the vector meanwhile.
std::vector<THttpRequest> CLoopbackWebServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_requests;
}

// A refused command leaves the earlier one in force, while an empty one passes and turns pressing
// off. OnBytes reads the value for each request, so a change shows only in pages built afterwards.
void CLoopbackWebServer::SetPress(const std::string& command)
{
    // It lands inside a script literal: letters, digits, "_" and "$" only.
    for (char c : command)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return;
    std::lock_guard<std::mutex> lock(m_guard);
    m_press = command;
}

// Looks for a page with exactly this path, then for a dialog link below one; an empty result means
// neither fits, and OnBytes turns it into a 404. "/agreement" gives the dialog,
// "/agreement/$BTN_OK" the closing note, and "/agreement/" nothing.
std::string CLoopbackWebServer::PageFor(std::string_view path, std::string_view press)
{
    for (const TStandInPage& page : kPages) {
        if (path != page.path)
            continue;
        // The last path segment: "/page/portalpage/wpa.php" gives "wpa.php". For "/" it would be
        // empty, hence the fixed name.
        const std::string name = path == "/" ? "home" : std::string(path.substr(path.rfind('/') + 1));
        std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
            std::string(page.title) + "</title>\n<style>" + kStyle + "</style></head>\n<body><header>" +
            "<span class=\"brand\">岚枢</span><h1>" + page.title + "</h1></header>\n<main><div class=\"card\">" +
            "<p class=\"lead\">" + page.lead + "</p>\n" + page.body + "\n";
        if (page.okLabel != nullptr) {
            const std::string base = std::string(page.path) + "/";
            html += "<nav><a id=\"ok\" tabindex=\"1\" href=\"" + base + "$BTN_OK\">" + page.okLabel +
                "</a><a id=\"close\" tabindex=\"2\" href=\"" + base + "$BTN_CLOSE\">关闭</a></nav>\n";
        }
        // The inner animation callback runs a frame after the outer one, so /shown is requested
        // once the page has had a chance to be drawn. No page has that path and the image gets a
        // 404, but OnBytes records the request all the same, and that record is the signal.
        html += "</div></main>\n<script>\n"
                "window.addEventListener('load', function () {\n"
                "  requestAnimationFrame(function () { requestAnimationFrame(function () {\n"
                "    new Image().src = '/shown?page=" + name + "';\n";
        // Follows a dialog link as a click would, after starting the /shown request. press is
        // inserted as it is, relying on SetPress to let through no quote or backslash that would
        // break the literal.
        if (!press.empty() && page.okLabel != nullptr)
            html += "    location.href = '" + std::string(page.path) + "/" + std::string(press) + "';\n";
        html += "  }); });\n});\n</script></body></html>\n";
        return html;
    }
    // A dialog link followed in a browser of the user's own, where no dialog
    // takes the command: the page says it is done.
    for (const TStandInPage& page : kPages) {
        // The command after the "$" is not looked at, so "$BTN_OK" and "$BTN_CLOSE" lead to the
        // same note.
        const std::string base = std::string(page.path) + "/$";
        if (page.okLabel != nullptr && path.substr(0, base.size()) == base)
            return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
                std::string(page.title) + "</title>\n<style>" + kStyle + "</style></head>\n<body><header>" +
                "<span class=\"brand\">岚枢</span><h1>" + page.title + "</h1></header>\n<main><div class=\"card\">" +
                "<p class=\"lead\">操作已完成，您可以关闭本页。</p></div></main></body></html>\n";
    }
    return "";
}

// Returns the decoded value of the first field with this name; a missing field and an empty value
// both give an empty string. The name is compared as it stands in the body, without decoding.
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
        // Moved on before the continue below, so a skipped field cannot stall the loop. After the
        // last field from is body.size() + 1, which ends it.
        from = end + 1;
        // The "=" must follow right after the name: when looking for "id", the field "idx=1" is
        // passed over because "x" stands there.
        if (field.size() <= name.size() || field.substr(0, name.size()) != name || field[name.size()] != '=')
            continue;
        const std::string_view value = field.substr(name.size() + 1);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '+') {
                out += ' ';
            } else if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
                // "%2B" becomes 2 * 16 + 11 = 43, a "+" that is not turned into a space because i
                // skips both digits. UTF-8 text is rebuilt byte by byte.
                out += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
                i += 2;
            } else {
                // An incomplete or wrong escape, such as "%4" at the end or "%zz", is kept
                // literally.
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
    // Content-Length counts bytes, not characters; on a kept connection it tells the client where
    // the reply ends. With no-store a browser asks again on a new visit, so the visit is recorded
    // and the page carries the current press.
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
        // Taking 0 leaves the bytes with the connection; the next call sees the request from its
        // start again, with more behind it.
        return 0;
    case THttpParse::Malformed:
        // After a bad request there is no telling where the next one begins, so all bytes are
        // consumed and the connection closes after the reply. Nothing is recorded.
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
        // The lock ends before the notify and the observer, so an observer may call Requests
        // without deadlocking on m_guard.
        std::lock_guard<std::mutex> lock(m_guard);
        press = m_press;
        // Browsers ask for this icon unprompted, so it stays out of the record; it still gets a
        // reply, a 404.
        if (request.path != "/favicon.ico")
            m_requests.push_back(request);
    }
    m_changed.notify_all();
    // Runs on the server thread before the reply is built, so a slow observer holds up every
    // connection.
    if (m_observer)
        m_observer();
    const std::string page = PageFor(request.path, press);
    // HTTP/1.1 keeps a connection open unless told otherwise, while 1.0 closes it by default.
    const bool close = request.version == "HTTP/1.0" || request.Header("Connection") == "close";
    reply->bytes = page.empty() ? HttpReply(404, "", close) : HttpReply(200, page, close);
    reply->close = close;
    // Covers this request only: one sent right behind it stays buffered, and HandOn calls again
    // for it unless the reply closes.
    return used;
}
