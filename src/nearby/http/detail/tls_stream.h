#pragma once

// Internal to the network layer: a TLS stream over a Beast TCP stream.
//
// Asio's own SSL stream passes data through 17 KiB buffers, so every TLS
// record costs a socket call and a round through the event loop, which held
// HTTPS at a third of the link's speed. This one keeps 1 MiB on each side
// (2 MiB per connection in all): a write encrypts up to 1 MiB of records and
// sends them in one call, a read takes up to 1 MiB from the socket and hands
// out as much plaintext as the caller's buffer holds. The socket reads into
// and writes from the pair's own buffers. The connection's
// requests and answers take turns: one operation runs at a time.

#include "nearby/http/detail/transfer_all.h"

#include <boost/asio/append.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kvr::detail {

class TlsStream {
public:
    using executor_type = boost::beast::tcp_stream::executor_type;
    using next_layer_type = boost::beast::tcp_stream;

    static constexpr std::size_t kBufferSize = 1024 * 1024;

    TlsStream(boost::beast::tcp_stream &&next, boost::asio::ssl::context &context)
        : m_next(std::move(next)), m_ssl(SSL_new(context.native_handle()))
    {
        BIO *inner = nullptr;
        if (!m_ssl || BIO_new_bio_pair(&inner, kBufferSize, &m_network, kBufferSize) != 1) {
            SSL_free(m_ssl);
            throw std::runtime_error("cannot set up TLS");
        }
        SSL_set_bio(m_ssl, inner, inner);
        SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
    ~TlsStream()
    {
        SSL_free(m_ssl); // frees the inner BIO
        BIO_free(m_network);
    }
    TlsStream(const TlsStream &) = delete;
    TlsStream &operator=(const TlsStream &) = delete;

    executor_type get_executor() noexcept { return m_next.get_executor(); }
    boost::beast::tcp_stream &next_layer() { return m_next; }
    SSL *native_handle() { return m_ssl; }

    template <class Token>
    auto async_handshake(boost::asio::ssl::stream_base::handshake_type type, Token &&token)
    {
        if (type == boost::asio::ssl::stream_base::client)
            SSL_set_connect_state(m_ssl);
        else
            SSL_set_accept_state(m_ssl);
        return run([](SSL *ssl, std::size_t &) { return SSL_do_handshake(ssl); },
                   [](auto &&self, const boost::system::error_code &ec, std::size_t) { self.complete(ec); },
                   std::forward<Token>(token), void_signature{});
    }

    // Sends this side's close_notify; does not wait for the peer's.
    template <class Token>
    auto async_shutdown(Token &&token)
    {
        return run([](SSL *ssl, std::size_t &) { return SSL_shutdown(ssl) >= 0 ? 1 : -1; },
                   [](auto &&self, const boost::system::error_code &ec, std::size_t) { self.complete(ec); },
                   std::forward<Token>(token), void_signature{});
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers &buffers, Token &&token)
    {
        return runSome([buffers](SSL *ssl, std::size_t &done) { return transfer(buffers, ssl, done, &SSL_read_ex); },
                       std::forward<Token>(token));
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers &buffers, Token &&token)
    {
        return runSome([this, buffers](SSL *ssl, std::size_t &done) { return write(buffers, ssl, done); },
                       std::forward<Token>(token));
    }

private:
    struct void_signature {};

    // Reads into or writes from the buffers with `call` (SSL_read_ex or
    // SSL_write_ex) until they are done or OpenSSL has to wait; answers 1
    // when anything moved, else 0 with OpenSSL's error left for the caller.
    template <class Buffers, class Call>
    static int transfer(const Buffers &buffers, SSL *ssl, std::size_t &done, Call call)
    {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            auto b = *it;
            while (b.size() > 0) {
                std::size_t n = 0;
                if (call(ssl, b.data(), b.size(), &n) != 1)
                    return done > 0 ? 1 : 0;
                done += n;
                b += n;
            }
        }
        return 1;
    }
    // Pieces that fit one TLS record together (an HTTP header with a small
    // body) go out as one record: each record costs both ends a round of
    // encryption and framing, and a request used to take one per header line.
    static constexpr std::size_t kGatherLimit = 16 * 1024;

    template <class Buffers>
    int write(const Buffers &buffers, SSL *ssl, std::size_t &done)
    {
        const auto begin = boost::asio::buffer_sequence_begin(buffers);
        const auto end = boost::asio::buffer_sequence_end(buffers);
        const std::size_t total = boost::asio::buffer_size(buffers);
        if (total > kGatherLimit || begin == end || std::next(begin) == end)
            return transfer(buffers, ssl, done, &SSL_write_ex);
        m_gather.resize(total);
        boost::asio::buffer_copy(boost::asio::buffer(m_gather), buffers);
        std::size_t n = 0;
        if (SSL_write_ex(ssl, m_gather.data(), total, &n) != 1)
            return 0;
        done += n;
        return 1;
    }
    struct size_signature {};

    // Runs `action` on the SSL object until it succeeds or fails, sending
    // what it produced and feeding it what it waits for. `action` answers
    // like an OpenSSL call (1 done, otherwise see SSL_get_error) and may add
    // to the byte count.
    template <class Action, class Complete>
    struct Op {
        Op(TlsStream &s, Action a, Complete f) : stream(s), action(std::move(a)), finish(std::move(f)) {}

        TlsStream &stream;
        Action action;
        Complete finish;
        int state = 0;
        bool done = false;
        bool didIo = false;
        boost::system::error_code result;
        std::size_t bytes = 0;

        template <class Self>
        void operator()(Self &self, boost::system::error_code ec = {}, std::size_t n = 0)
        {
            namespace asio = boost::asio;
            switch (state) {
            case 1: { // sent
                if (ec)
                    return finish(self, ec, 0);
                char *sent = nullptr;
                BIO_nread(stream.m_network, &sent, int(n));
                break;
            }
            case 2: { // received
                if (ec)
                    return finish(self, ec == asio::error::eof ? asio::ssl::error::stream_truncated : ec, 0);
                char *received = nullptr;
                BIO_nwrite(stream.m_network, &received, int(n));
                break;
            }
            case 3: // completed without I/O, after a post
                return finish(self, result, bytes);
            default: break;
            }
            for (;;) {
                if (!done) {
                    ERR_clear_error();
                    const int r = action(stream.m_ssl, bytes);
                    if (r > 0) {
                        done = true;
                    } else {
                        const int error = SSL_get_error(stream.m_ssl, r);
                        if (error == SSL_ERROR_ZERO_RETURN) {
                            done = true;
                            result = asio::error::eof;
                        } else if (error == SSL_ERROR_SSL) {
                            done = true;
                            result = boost::system::error_code(int(ERR_get_error()), asio::error::get_ssl_category());
                        } else if (error == SSL_ERROR_SYSCALL) {
                            done = true;
                            result = asio::ssl::error::stream_truncated;
                        } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                            done = true;
                            result = asio::ssl::error::unspecified_system_error;
                        }
                    }
                }
                // Ciphertext goes to the socket straight from the pair's
                // buffer, and is taken out of it once sent.
                char *out = nullptr;
                const int pending = BIO_nread0(stream.m_network, &out);
                if (pending > 0) {
                    state = 1;
                    didIo = true;
                    asio::async_write(stream.m_next, asio::buffer(out, std::size_t(pending)), TransferAll{},
                                      std::move(self));
                    return;
                }
                if (done) {
                    if (didIo)
                        return finish(self, result, bytes);
                    state = 3;
                    return asio::post(stream.m_next.get_executor(), std::move(self));
                }
                // OpenSSL waits for more: the socket reads straight into the
                // pair's free space, which OpenSSL has emptied by now.
                char *in = nullptr;
                const int room = BIO_nwrite0(stream.m_network, &in);
                if (room <= 0)
                    return finish(self, asio::ssl::error::unspecified_system_error, 0);
                state = 2;
                didIo = true;
                stream.m_next.async_read_some(asio::buffer(in, std::size_t(room)), std::move(self));
                return;
            }
        }
    };

    template <class Action, class Complete, class Token>
    auto run(Action action, Complete finish, Token &&token, void_signature)
    {
        return boost::asio::async_compose<Token, void(boost::system::error_code)>(
            Op<Action, Complete>(*this, std::move(action), std::move(finish)), token, m_next);
    }
    template <class Action, class Complete, class Token>
    auto run(Action action, Complete finish, Token &&token, size_signature)
    {
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            Op<Action, Complete>(*this, std::move(action), std::move(finish)), token, m_next);
    }
    // A read or write: completes with the bytes moved.
    template <class Action, class Token>
    auto runSome(Action action, Token &&token)
    {
        return run(
            std::move(action),
            [](auto &&self, const boost::system::error_code &ec, std::size_t n) { self.complete(ec, n); },
            std::forward<Token>(token), size_signature{});
    }

    boost::beast::tcp_stream m_next;
    SSL *m_ssl = nullptr;
    BIO *m_network = nullptr;   // our end of the pair: ciphertext in and out
    std::vector<char> m_gather; // the pieces of a small write, in one piece
};

} // namespace kvr::detail
