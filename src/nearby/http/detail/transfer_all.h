#pragma once

// Internal to the network layer: the completion condition for asio's
// async_read and async_write on our streams.
//
// asio's own transfer_all hands the stream at most 64 KiB per call, so a
// 1 MiB chunk cost sixteen socket calls (and sixteen time-out timer updates)
// in place of one or two. This one lets each call take everything left.

#include <boost/system/error_code.hpp>

#include <cstddef>

namespace kvr::detail {

struct TransferAll {
    std::size_t operator()(const boost::system::error_code &ec, std::size_t) const
    {
        return ec ? 0 : std::size_t(1) << 30;
    }
};

} // namespace kvr::detail
