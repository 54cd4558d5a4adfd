// The request side of the query server's administration pages: the HTTP
// request head read from a peer, and the checks that keep a web page that a
// local user's browser opens from reading or driving the pages.
//
// A request is answered only when
// - its Host header names an address the pages are served on
//   (served_hosts_vix_admin: 127.0.0.1, localhost and [::1] with the
//   administration port), so that a name of another site that resolves to
//   this machine (DNS rebinding) gets nothing;
// - an Origin or Referer header, when the browser sends one, is one of those
//   addresses under http://, so that another site's page cannot post a form;
// - an action (Unload, Load, Shutdown) comes as a POST carrying the server's
//   secret: the form field "secret" of an
//   application/x-www-form-urlencoded body, or the header
//   "X-Admin-Secret". The menu page carries it in its forms; scripts read it
//   from the secret file (vix_query_server.h).
//
// Thread safety: pure functions of their arguments.
#ifndef MVIX_PROTO_VIX_ADMIN_HTTP_H
#define MVIX_PROTO_VIX_ADMIN_HTTP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One request head, as read.
struct vix_admin_request {
  std::string method, path, version;
  std::string host, origin, referer, secret_header, content_type;
  int64_t content_length = 0;  // -1 when the header is not a number
  uint32_t headers = 0;
  bool has_host = false, has_origin = false, has_referer = false;
  bool complete = false;  // the empty line that ends the head was read
};

// What the checks decided.
enum vix_admin_verdict : int32_t {
  VIX_ADMIN_ACCEPTED = 0,
  VIX_ADMIN_BAD_REQUEST = 1,   // no request line of the form METHOD PATH HTTP/x
  VIX_ADMIN_WRONG_HOST = 2,    // no Host, or one the pages are not served on
  VIX_ADMIN_CROSS_ORIGIN = 3,  // Origin or Referer of another site
  VIX_ADMIN_NOT_POST = 4,      // an action not sent as POST
  VIX_ADMIN_NO_SECRET = 5,     // an action without the server's secret
};

// Reads the request line "METHOD PATH VERSION" into r. false when it has
// not that form (the version must start with "HTTP/").
bool parse_request_line_vix_admin(const std::string& line, vix_admin_request* r);
// Takes one header line into r (names compared without case; the value's
// surrounding blanks dropped); an empty line completes the head. false for
// a line without a colon.
bool add_header_vix_admin(const std::string& line, vix_admin_request* r);
// Parses a whole request head held in memory (lines ended by LF, CR bytes
// dropped; at most max_line bytes a line and max_headers headers). The
// bytes the head used, or 0 when it is not a complete, well-formed head.
size_t parse_head_vix_admin(const char* data, size_t size, size_t max_line, uint32_t max_headers,
                            vix_admin_request* r);

// The value of the field name in a form body ("a=1&b=2", percent and plus
// decoded), or "" when it is absent.
std::string form_value_vix_admin(const std::string& body, const char* name);

// The Host values the pages answer on port.
std::vector<std::string> served_hosts_vix_admin(int port);

// Whether path is one of the actions that change the server's state.
bool is_action_vix_admin(const std::string& path);

// The checks above, in that order, for a head r and its body. secret is the
// server's; an empty secret refuses every action.
vix_admin_verdict check_vix_admin(const vix_admin_request& r, const std::string& body,
                                  const std::vector<std::string>& hosts, const std::string& secret);

// Equal texts, compared in a time that does not depend on where they differ.
bool same_secret_vix_admin(const std::string& a, const std::string& b);

// A new random secret: 32 hexadecimal digits from the system's random
// source, or "" when it gives none.
std::string new_secret_vix_admin();

#endif  // MVIX_PROTO_VIX_ADMIN_HTTP_H
