// The app:// scheme that serves the embedded UI, and the navigation policy that keeps the view on it.
#include <chrono>

#include <boost/asio/post.hpp>

#include "assets/ui_assets.hpp"
#include "core/logging.hpp"
#include "core/protocol.hpp"
#include "desktop/desktop_protocol.hpp"
#include "desktop/desktop_window.hpp"
#include "os/process.hpp"

namespace trackweld::desktop {

namespace {

// Answers with status 404 and an empty body, so a lookup that fails still completes the request
// instead of leaving the page waiting. The two unrefs drop only the references created here;
// WebKit holds its own for as long as it needs them.
void respond_not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// Looks up the URI's path among the embedded files. A null URI is treated as an empty one, and a
// URI without an app path ends in the same 404 as an unknown file. Each way out finishes the
// request exactly once.
void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_path_of(uri ? uri : "");
  auto asset = path ? assets::find_ui_asset(*path) : std::nullopt;
  if (!asset) {
    TW_DEBUG(log_target, std::string("no UI file for ") + (uri ? uri : "(none)"));
    respond_not_found(request);
    return;
  }
  TW_TRACE(log_target, "serving " + std::string(*path) + " after " + std::to_string(process_age_ms()) + " ms");
  // The bytes are part of the executable: the stream reads them in place.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  // The exact byte count goes along as the stream length, so the body's size is known before it is
  // read.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string mime(asset->mime_type);
  // The response's content type takes the bare MIME type: "text/html; charset=utf-8" becomes
  // "text/html". Without a semicolon, find gives npos and substr keeps the whole text. The
  // Content-Type header below carries the full value, parameters included.
  webkit_uri_scheme_response_set_content_type(response, mime.substr(0, mime.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", protocol::content_security_policy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// xdg-open returns once the handler has been started; the wait is bounded all the same.
void open_with_default_handler(Dispatcher& dispatcher, std::string uri) {
  auto xdg_open = os::find_on_search_path("xdg-open");
  if (!xdg_open) {
    TW_WARN(log_target, "cannot open " + uri + ": xdg-open is not installed");
    return;
  }
  CommandContext& context = dispatcher.context();
  // The lambda owns copies of the program path and the URI, because it runs after this function
  // has returned. The URI is passed as a single argument, and the run is given at most 30 seconds.
  context.background.post(context.executor, [program = *xdg_open, uri] {
    auto run = os::run_and_capture(program, {uri}, std::chrono::seconds(30));
    if (auto* error = std::get_if<std::error_code>(&run)) {
      TW_WARN(log_target, "cannot open " + uri + ": " + error->message());
    } else if (!os::exited_cleanly(std::get<os::CapturedRun>(run).status)) {
      TW_WARN(log_target, "xdg-open " + uri + " failed: " + std::get<os::CapturedRun>(run).stderr_text);
    }
  });
}

// Returning TRUE tells WebKit that the decision has been made here, FALSE leaves it to the default
// handling. Response decisions must leave first, since they are not navigation decisions and the
// cast below would not fit them.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer dispatcher) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: show what may be shown
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = uri_text ? uri_text : "";
  // Only a navigation within the view may load an app URI. A request for a new window falls
  // through and is ignored even when its URI belongs to the app, so no second window opens.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && app_path_of(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view stays on its current page whether or not the link is then opened elsewhere.
  webkit_policy_decision_ignore(decision);
  // Only a link the user followed leaves the app, and only to the system's browser or mail program.
  if (is_external_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
    TW_INFO(log_target, "opening " + uri + " with the default handler");
    open_with_default_handler(*static_cast<Dispatcher*>(dispatcher), uri);
  } else {
    TW_DEBUG(log_target, "navigation refused: " + uri);
  }
  return TRUE;
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), &on_app_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure origin (local storage, clipboard) whose module scripts load like same-origin HTTP ones.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
  // Module scripts are fetched with CORS, which WebKit allows only for schemes registered this
  // way.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());
}

// The handler casts the signal's data back to a Dispatcher, so exactly that pointer must be
// passed. The signal does not own it: the dispatcher has to outlive the view.
void guard_navigation(WebKitWebView* view, Dispatcher& dispatcher) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &dispatcher);
}

}  // namespace trackweld::desktop
