// Reference for the start-up and memory benchmarks: the least a WebKitGTK
// program can do to show a page: one window, one web view, one static page,
// nothing else. Like the real program it lets WebKitWebDriver attach when
// started by one.
//
//   bare_webview [--program-settings] [--page FILE]
//
// --program-settings: the engine options, web context and view settings of
// the program's own window (shell/engine_options.hpp, shell/web_settings.hpp)
// instead of WebKit's defaults.
// --page FILE: shows the HTML in FILE instead of the built-in page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/engine_options.hpp"
#include "shell/web_settings.hpp"

static const char kPage[] =
    R"(<!DOCTYPE html><html lang="en"><head><meta charset="UTF-8"><title>Bare</title>
<style>body{margin:0;font-family:sans-serif}header{height:60px;background:#10b981;color:#fff;padding:0 20px;
display:flex;align-items:center}main{padding:20px;text-align:center;color:#64748b}</style></head>
<body><header><h1>Bare WebKitGTK window</h1></header><main><h2>No feeds yet</h2></main></body></html>)";

static WebKitWebView* view;

static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return view; }

static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool program_settings = false;
  const char* page_file = nullptr;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--program-settings") == 0) {
      program_settings = true;
    } else if (std::strcmp(argv[k], "--page") == 0 && k + 1 < argc) {
      page_file = argv[++k];
    } else {
      std::fprintf(stderr, "usage: %s [--program-settings] [--page FILE]\n", argv[0]);
      return 2;
    }
  }
  g_autofree char* page = nullptr;
  if (page_file) {
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(page_file, &page, nullptr, &error)) {
      std::fprintf(stderr, "cannot read %s: %s\n", page_file, error->message);
      return 1;
    }
  }

  if (program_settings) quorvel::set_web_engine_options();
  WebKitWebContext* context = webkit_web_context_new();
  g_autoptr(WebKitSettings) settings = program_settings
                                           ? quorvel::configure_web_context(context, false, false)
                                           : webkit_settings_new();
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "is-controlled-by-automation", automation, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, page ? page : kPage, "http://bare.invalid/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
