// The telnet transport: a TCP socket and the telnet codec.
#pragma once

#include <boost/asio.hpp>

#include <memory>

#include "server/net/transport/transport.h"

namespace murm::net {

std::unique_ptr<Transport> make_telnet_transport(boost::asio::ip::tcp::socket sock,
                                                 std::size_t subneg_max);

}  // namespace murm::net
