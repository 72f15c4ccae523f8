#pragma once
// What a shown GTK chooser lists, read from its widgets, and a picture of it:
// for tests that answer a chooser from ChooserHookForTests and want to see
// what the user would see first.

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

// The open file chooser dialog among the toplevel windows; nullptr when none.
inline GtkWidget* ShownFileChooser()
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w != nullptr && found == nullptr; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

inline void CollectTreeViews(GtkWidget* widget, std::vector<GtkTreeView*>& out)
{
    if (GTK_IS_TREE_VIEW(widget))
        out.push_back(GTK_TREE_VIEW(widget));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next)
            CollectTreeViews(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

// The texts of every row the chooser's lists show now (UTF-8; each row gives
// its text columns, the file's display name among them). Rows a filter
// hides are not in the lists' models, so this is what the user sees.
inline std::vector<std::string> ChooserRowTexts(GtkWidget* chooser)
{
    std::vector<GtkTreeView*> views;
    CollectTreeViews(chooser, views);
    std::vector<std::string> texts;
    for (GtkTreeView* view : views) {
        GtkTreeModel* model = gtk_tree_view_get_model(view);
        if (model == nullptr)
            continue;
        const int columns = gtk_tree_model_get_n_columns(model);
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
            for (int c = 0; c < columns; ++c) {
                if (gtk_tree_model_get_column_type(model, c) != G_TYPE_STRING)
                    continue;
                gchar* text = nullptr;
                gtk_tree_model_get(model, &it, c, &text, -1);
                if (text != nullptr)
                    texts.emplace_back(text);
                g_free(text);
            }
        }
    }
    return texts;
}

inline bool Lists(const std::vector<std::string>& rows, const std::string& name)
{
    return std::find(rows.begin(), rows.end(), name) != rows.end();
}

// Selects filter number `filter` (1-based) of the chooser.
inline void SelectChooserFilter(GtkWidget* chooser, int filter)
{
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    if (auto* f = static_cast<GtkFileFilter*>(g_slist_nth_data(filters, static_cast<guint>(filter - 1))))
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), f);
    g_slist_free(filters);
}

// The name of the filter the chooser has selected (UTF-8), "" when none.
inline std::string SelectedChooserFilter(GtkWidget* chooser)
{
    GtkFileFilter* f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    const char* name = f != nullptr ? gtk_file_filter_get_name(f) : nullptr;
    return name != nullptr ? name : "";
}

// Writes what the chooser's window shows now as a PNG file; false on failure.
inline bool SaveWidgetPicture(GtkWidget* widget, const std::string& path)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr)
        return false;
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (picture == nullptr)
        return false;
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}
