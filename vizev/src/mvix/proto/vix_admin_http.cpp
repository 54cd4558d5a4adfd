// Administration request heads and their checks.
#include "mvix/proto/vix_admin_http.h"

#include <strings.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads an HTTP request head from memory and decides whether an administration request may be
// answered. The head parser cuts the bytes into lines, gives the first to the request-line parser
// and the others to the header parser, and stops at the empty line that marks the record complete.
// The check then takes that record with the body, the served hosts and the secret, and returns the
// verdict of the first test that fails. The record is the only state shared between these steps,
// and it can be partly filled when a parser returns false.
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // A percent sign needs two hexadecimal digits after it, else it is kept as written. "%41"
      // gives 4 * 16 + 1 = 65, the letter A.
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
               hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool served(const std::string& host, const std::vector<std::string>& hosts) {
  // strcasecmp stops at a zero byte, so the sizes are compared too; otherwise a host with more
  // bytes after a zero would match.
  for (const std::string& h : hosts)
    if (strcasecmp(h.c_str(), host.c_str()) == 0 && h.size() == host.size()) return true;
  return false;
}

// "http://HOST" or "http://HOST/..." with a served HOST.
bool same_site(const std::string& url, const std::vector<std::string>& hosts) {
  static constexpr char kScheme[] = "http://";
  if (url.size() < sizeof kScheme - 1 || strncasecmp(url.c_str(), kScheme, sizeof kScheme - 1) != 0)
    return false;
  const std::string rest = url.substr(sizeof kScheme - 1);
  return served(rest.substr(0, rest.find('/')), hosts);
}

}  // namespace

bool parse_request_line_vix_admin(const std::string& line, vix_admin_request* r) {
  const size_t a = line.find(' ');
  if (a == std::string::npos || a == 0) return false;
  // For "GET /x HTTP/1.1" a is 3 and b is 6, so the path is the 2 bytes from 4. Two blanks in a
  // row would make an empty path and are refused.
  const size_t b = line.find(' ', a + 1);
  if (b == std::string::npos || b == a + 1) return false;
  r->method = line.substr(0, a);
  r->path = line.substr(a + 1, b - a - 1);
  r->version = line.substr(b + 1);
  return r->version.compare(0, 5, "HTTP/") == 0 && r->version.find(' ') == std::string::npos;
}

bool add_header_vix_admin(const std::string& line, vix_admin_request* r) {
  if (line.empty()) {
    r->complete = true;
    return true;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  // Counted before the name is looked at, so headers that are not kept also use up the caller's
  // limit.
  ++r->headers;
  const std::string name = line.substr(0, colon);
  const std::string value = trimmed(line.substr(colon + 1));
  auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
  if (is("Host")) {
    // Two Host headers make the request ambiguous: keep neither.
    r->host = r->has_host ? std::string("\n") : value;
    r->has_host = true;
  } else if (is("Origin")) {
    // A lone line feed cannot come from a line that parse_head_vix_admin cut, and same_site
    // refuses it. A repeated Origin therefore fails the check and is not treated as absent.
    r->origin = r->has_origin ? std::string("\n") : value;
    r->has_origin = true;
  } else if (is("Referer")) {
    r->referer = r->has_referer ? std::string("\n") : value;
    r->has_referer = true;
  } else if (is("X-Admin-Secret")) {
    r->secret_header = value;
  } else if (is("Content-Type")) {
    r->content_type = value;
  } else if (is("Content-Length")) {
    // An empty value, a sign or any other non-digit gives -1. The bound is tested before the
    // multiplication, so n stays near 10 times 2^40 at most and cannot overflow.
    int64_t n = value.empty() ? -1 : 0;
    for (char c : value) {
      if (c < '0' || c > '9' || n > (int64_t{1} << 40)) {
        n = -1;
        break;
      }
      n = n * 10 + (c - '0');
    }
    r->content_length = n;
  }
  return true;
}

size_t parse_head_vix_admin(const char* data, size_t size, size_t max_line, uint32_t max_headers,
                            vix_admin_request* r) {
  *r = vix_admin_request{};
  size_t at = 0;
  bool first = true;
  std::string line;
  while (at < size) {
    line.clear();
    bool ended = false;
    while (at < size) {
      const char c = data[at++];
      if (c == '\n') {
        ended = true;
        break;
      }
      if (c == '\r') continue;
      // Tested before the byte is added, so a line of exactly max_line bytes passes; CR and LF are
      // not counted.
      if (line.size() >= max_line) return 0;
      line.push_back(c);
    }
    // The data ran out inside a line. The caller gets the same 0 as for a malformed head.
    if (!ended) return 0;
    if (first) {
      if (!parse_request_line_vix_admin(line, r)) return 0;
      first = false;
      continue;
    }
    // The closing empty line is exempt, so a head with exactly max_headers headers can still
    // complete.
    if (!line.empty() && r->headers >= max_headers) return 0;
    if (!add_header_vix_admin(line, r)) return 0;
    // at is just past the LF of the empty line, which is where a body starts.
    if (r->complete) return at;
  }
  return 0;
}

std::string form_value_vix_admin(const std::string& body, const char* name) {
  const size_t n = std::strlen(name);
  size_t start = 0;
  // In "a=1&b=2" start goes 0, 4, 8, and 8 is past the size 7, which ends the loop. The first
  // field with the name wins.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && form_decoded(pair.substr(0, eq)) == std::string(name, n))
      return form_decoded(pair.substr(eq + 1));
    start = end + 1;
  }
  return std::string();
}

std::vector<std::string> served_hosts_vix_admin(int port) {
  std::vector<std::string> hosts;
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    hosts.push_back(std::string(name) + ":" + std::to_string(port));
    // Clients leave the default HTTP port out of the Host header, so on port 80 the bare names are
    // served as well.
    if (port == 80) hosts.emplace_back(name);
  }
  return hosts;
}

bool is_action_vix_admin(const std::string& path) {
  return path == "/admin/UnloadIndex" || path == "/admin/LoadIndex" || path == "/admin/Shutdown";
}

vix_admin_verdict check_vix_admin(const vix_admin_request& r, const std::string& body,
                                  const std::vector<std::string>& hosts,
                                  const std::string& secret) {
  if (r.method.empty() || r.version.compare(0, 5, "HTTP/") != 0 || !r.complete)
    return VIX_ADMIN_BAD_REQUEST;
  if (!r.has_host || !served(r.host, hosts)) return VIX_ADMIN_WRONG_HOST;
  if (r.has_origin && !same_site(r.origin, hosts)) return VIX_ADMIN_CROSS_ORIGIN;
  if (r.has_referer && !same_site(r.referer, hosts)) return VIX_ADMIN_CROSS_ORIGIN;
  // Other paths need no secret and no particular method, but only get here after the host and
  // origin tests.
  if (!is_action_vix_admin(r.path)) return VIX_ADMIN_ACCEPTED;
  if (r.method != "POST") return VIX_ADMIN_NOT_POST;
  std::string given = r.secret_header;
  // The header goes first; the body is searched only when the header is empty. Comparing just the
  // 33 characters of the type lets parameters such as a charset follow it.
  if (given.empty() &&
      strncasecmp(r.content_type.c_str(), "application/x-www-form-urlencoded", 33) == 0)
    given = form_value_vix_admin(body, "secret");
  // The empty test is needed because an empty given text would equal an empty secret.
  if (secret.empty() || !same_secret_vix_admin(given, secret)) return VIX_ADMIN_NO_SECRET;
  return VIX_ADMIN_ACCEPTED;
}

bool same_secret_vix_admin(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered without leaving the loop, so the time depends on the length alone.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string new_secret_vix_admin() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from got until all 16 are there.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string();
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3f becomes "3f", and 16 bytes make 32 digits.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}
