/*
 * Answers HTTPS requests on the loopback address with canned replies, using a certificate built in
 * memory. The constructor loads that certificate, listens on a port the system picks and starts
 * one accepting thread, which hands each connection to a worker thread of its own. A worker reads
 * the request head, looks the path up in the reply table, counts the hit and writes the answer, or
 * stalls until shutdown. The reply table, hit counts, open descriptors and stop flag are changed
 * under one mutex, and the destructor relies on this to wake and join the threads.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <stdexcept>

namespace tbtest {

namespace {

// Copies the bytes, since the pointer the BIO gives is into its own memory and ends with it.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCertificate make_test_certificate() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    require(cert != nullptr, "certificate");
    // Versions count from zero, so 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago until a day from now, so a small clock difference does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which with the certificate's own key as signer makes
    // it self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients match the host against the alternative names, and an address needs an IP entry;
    // CA:TRUE lets the certificate serve as its own trust root.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        require(ext != nullptr, "extension");
        // The certificate takes a copy, so the extension is still freed here.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signed last, because the signature covers every field set above; success returns the
    // signature's length, not 1.
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new(BIO_s_mem()), BIO_free);
    require(PEM_write_bio_X509(cert_bio.get(), cert.get()) == 1, "PEM certificate");
    require(PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM key");
    return {bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

HttpsServer::HttpsServer(const TestCertificate& certificate) {
    // A client may hang up before the reply is written (as the program does on an error status).
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    require(ctx != nullptr, "context");
    ctx_ = ctx;
    // The BIO reads the caller's string in place, up to its terminating null; nothing refers to it
    // after the constructor.
    std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new_mem_buf(certificate.cert_pem.data(), -1), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new_mem_buf(certificate.key_pem.data(), -1), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // The context takes its own references, so the local certificate and key may be freed on
    // return.
    require(cert && key && SSL_CTX_use_certificate(ctx, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1,
            "server certificate");

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, so servers running side by side do not collide;
    // getsockname then tells which.
    addr.sin_port = 0;
    require(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    require(::listen(listener_, 16) == 0, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
    {
        // Under the lock, a connection is either already listed and shut down here, or its
        // acceptor finds the flag set and closes it. The lock must end before the joins, as the
        // threads need it to finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The acceptor goes first: it alone adds workers, so the list is fixed once it has ended.
    acceptor_.join();
    for (std::thread& w : workers_) w.join();
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void HttpsServer::serve(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int HttpsServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

void HttpsServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;  // the listener was shut down
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { handle(fd); });
    }
}

// Counts unknown paths and stalled requests too, and returns a copy so that the worker can write
// or stall without holding the lock.
HttpsServer::Reply HttpsServer::reply_for(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++hits_[path];
    const auto it = replies_.find(path);
    if (it != replies_.end()) return it->second;
    Reply missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
}

void HttpsServer::stall() {
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, and the condition is tested first, so a stop that came earlier
    // returns at once.
    stopped_.wait(lock, [this] { return stopping_.load(); });
}

void HttpsServer::handle(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[4096];
        // Reads until the blank line ending the headers; a request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // For "GET /a.zip HTTP/1.1" the spaces are at 3 and 10, giving "/a.zip"; a query string
        // would stay part of the path.
        const std::size_t sp1 = request.find(' ');
        const std::size_t sp2 = request.find(' ', sp1 + 1);
        if (sp1 != std::string::npos && sp2 != std::string::npos) {
            const Reply reply = reply_for(request.substr(sp1 + 1, sp2 - sp1 - 1));
            if (reply.stall == Reply::Stall::BeforeReply) {
                stall();
            } else {
                // The length announced is the whole body's even when less is sent: with 1000 bytes
                // and a stall after 400, the client keeps waiting for 600.
                const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nContent-Length: " +
                                         std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
                const std::size_t body_bytes =
                    reply.stall == Reply::Stall::MidBody ? std::min(reply.stall_after, reply.body.size()) : reply.body.size();
                const std::string out = head + reply.body.substr(0, body_bytes);
                SSL_write(ssl, out.data(), static_cast<int>(out.size()));
                if (reply.stall == Reply::Stall::MidBody) stall();
                SSL_shutdown(ssl);
            }
        }
    }
    SSL_free(ssl);
    // SSL_free leaves the descriptor open. It is unlisted and closed under one lock, so the
    // destructor cannot shut down a number the system has since reused.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
}

}  // namespace tbtest
