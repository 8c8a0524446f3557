// Origins for the browser terminal's upgrade check; the sysop's are read
// with Boost.URL.
#include "server/net/transport/web_origin.h"

#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>

#include <algorithm>
#include <cctype>

namespace murm::net {
namespace {

// Both public functions finish in origin_of, so a configured origin and the built-in local ones
// come out in one spelling and can be compared as plain strings. canonical_origin parses one text,
// turns away what an origin cannot hold and normalises the rest. local_origins builds its list
// from the listen address and the loopback names.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

int default_port(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

// Expects host already in lower case and bracketed if IPv6; https with 443 gets no suffix, with
// 8443 it gets ":8443".
std::string origin_of(const std::string& scheme, const std::string& host, int port) {
    return scheme + "://" + host + (port == default_port(scheme) ? "" : ":" + std::to_string(port));
}

}  // namespace

// *out is written only on success, *why only on failure.
bool canonical_origin(const std::string& text, std::string* out, std::string* why) {
    // The absolute-URI grammar has no fragment, so a text with "#" fails here.
    const auto r = boost::urls::parse_absolute_uri(text);
    if (!r) {
        *why = "not an origin (scheme://host[:port])";
        return false;
    }
    const auto& u = *r;
    const std::string scheme = lower(std::string(u.scheme()));
    if (scheme != "http" && scheme != "https") {
        *why = "the scheme must be http or https";
        return false;
    }
    if (!u.has_authority() || u.encoded_host().empty()) {
        *why = "no host";
        return false;
    }
    if (u.has_userinfo() || u.has_query() || (!u.encoded_path().empty() && u.encoded_path() != "/")) {
        *why = "an origin has no user, path or query";
        return false;
    }
    int port = default_port(scheme);
    if (u.has_port()) {
        const std::string digits(u.port());
        if (digits.empty() || digits.size() > 5 || std::stoi(digits) < 1 || std::stoi(digits) > 65535) {
            *why = "the port must be 1 to 65535";
            return false;
        }
        port = std::stoi(digits);
    }
    // encoded_host() keeps an IPv6 address's brackets, as the Origin does.
    *out = origin_of(scheme, lower(std::string(u.encoded_host())), port);
    return true;
}

std::vector<std::string> local_origins(const std::string& listen_address, int port, bool tls) {
    const std::string scheme = tls ? "https" : "http";
    std::vector<std::string> hosts = {"localhost", "127.0.0.1", "[::1]"};
    std::string own = lower(listen_address);
    // A bare "::1" becomes "[::1]", which the search below then finds in the list and does not add
    // twice.
    if (own.find(':') != std::string::npos && own.front() != '[') own = "[" + own + "]";
    if (!own.empty() && own != "0.0.0.0" && own != "[::]" && std::find(hosts.begin(), hosts.end(), own) == hosts.end())
        hosts.insert(hosts.begin(), own);
    std::vector<std::string> out;
    for (const auto& h : hosts) out.push_back(origin_of(scheme, h, port));
    return out;
}

}  // namespace murm::net
