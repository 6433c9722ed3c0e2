// Reference for the start-up and memory benchmarks: the least a WebKitGTK
// program can do to show a page: one window, one web view, one static page,
// nothing else. Like the real program it lets WebKitWebDriver attach when
// started by one.
//
//   bare_webview [--program-settings] [--page FILE] [--scheme] [--files DIR]
//
// --program-settings: the engine options, web context and view settings of
// the program's own window (shell/engine_options.hpp, shell/web_settings.hpp)
// instead of WebKit's defaults.
// --page FILE: shows the HTML in FILE instead of the built-in page.
// --scheme: the page comes through a custom URI scheme registered as the
// program registers its own (secure, CORS-enabled; a memory stream with its
// length and MIME type), loaded by address, instead of handed over as text.
// --files DIR: implies --scheme; every other path is served from DIR (the built
// front end's script files, say), so the page's own requests cost what the
// program's cost.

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

static constexpr const char* kScheme = "quorvel";
static constexpr const char* kStart = "quorvel://app/index.html";

struct Served {
  const char* page;
  const char* files;  // nullptr: only the page
};

static const char* mime_type_of(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot && std::strcmp(dot, ".js") == 0) return "text/javascript; charset=utf-8";
  if (dot && std::strcmp(dot, ".css") == 0) return "text/css; charset=utf-8";
  if (dot && std::strcmp(dot, ".json") == 0) return "application/json";
  return "text/html; charset=utf-8";
}

static void finish(WebKitURISchemeRequest* request, GBytes* body, int status, const char* mime) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* served = static_cast<const Served*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || std::strcmp(path, "/") == 0 || std::strcmp(path, "/index.html") == 0) {
    g_autoptr(GBytes) body = g_bytes_new_static(served->page, std::strlen(served->page));
    return finish(request, body, 200, "text/html; charset=utf-8");
  }
  g_autofree char* contents = nullptr;
  gsize size = 0;
  if (served->files && !std::strstr(path, "..")) {
    g_autofree char* file = g_build_filename(served->files, path, nullptr);
    if (!g_file_get_contents(file, &contents, &size, nullptr)) contents = nullptr;
  }
  if (!contents) {
    g_autoptr(GBytes) body = g_bytes_new_static("Not Found", 9);
    return finish(request, body, 404, "text/plain; charset=utf-8");
  }
  g_autoptr(GBytes) body = g_bytes_new_take(g_steal_pointer(&contents), size);
  finish(request, body, 200, mime_type_of(path));
}

static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return view; }

static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool program_settings = false;
  bool scheme = false;
  const char* page_file = nullptr;
  const char* files = nullptr;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--program-settings") == 0) {
      program_settings = true;
    } else if (std::strcmp(argv[k], "--page") == 0 && k + 1 < argc) {
      page_file = argv[++k];
    } else if (std::strcmp(argv[k], "--scheme") == 0) {
      scheme = true;
    } else if (std::strcmp(argv[k], "--files") == 0 && k + 1 < argc) {
      files = argv[++k];
      scheme = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--program-settings] [--page FILE] [--scheme] [--files DIR]\n",
                   argv[0]);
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
  static Served served;
  if (scheme) {
    served = {page ? page : kPage, files};
    webkit_web_context_register_uri_scheme(context, kScheme, serve, &served, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  }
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
  if (scheme) {
    webkit_web_view_load_uri(view, kStart);
  } else {
    webkit_web_view_load_html(view, page ? page : kPage, "http://bare.invalid/");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
