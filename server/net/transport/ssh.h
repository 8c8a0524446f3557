// The SSH transport: libssh sessions driven from the host's event loop.
#pragma once

#include <boost/asio.hpp>

#include <memory>
#include <string>

#include "server/net/transport/transport.h"

namespace murm::net {

// The host key, shared by every SSH connection. Connections not yet logged
// on wait in the host's pool like every other transport's.
struct SshListener;

// Loads the Ed25519 host key from <data_dir>/ssh_host_ed25519_key, or makes
// it (owner-only) at the first start. Null with a reason when it cannot;
// *fingerprint is the key's SHA256 fingerprint.
std::shared_ptr<SshListener> make_ssh_listener(const std::string& data_dir, std::string* fingerprint,
                                               std::string* error);

// A transport for an accepted socket; null with a reason when libssh
// cannot take it.
std::unique_ptr<Transport> make_ssh_transport(const std::shared_ptr<SshListener>& listener,
                                              boost::asio::ip::tcp::socket sock, const std::string& addr,
                                              std::string* why);

}  // namespace murm::net
