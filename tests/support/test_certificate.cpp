// A self-signed certificate for the scripted server's TLS, made in memory with OpenSSL.
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/ws_server.h"

namespace tbtest {

namespace {

// Free is part of the type, so a unique_ptr built on it needs no stored function pointer, and
// whatever was already made is released when a later check throws.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// Copies the bytes out, because BIO_get_mem_data points into the BIO's own buffer, which goes when
// the BIO is freed.
std::string drain(BIO* b) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

void add_extension(X509* x, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject here, as it signs itself.
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    // X509_add_ext appends (-1) a copy, so `ext` still frees its own.
    check(ext && X509_add_ext(x, ext.get(), -1) == 1, "extension");
}

}  // namespace

ScriptedServer::Tls make_host_certificate(const std::string& host) {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    Cert x(X509_new());
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    check(x && X509_set_version(x.get(), 2) == 1, "certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
    // Valid from a minute ago until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 24 * 3600);
    check(X509_set_pubkey(x.get(), key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
    check(X509_set_issuer_name(x.get(), name) == 1, "issuer");
    add_extension(x.get(), NID_basic_constraints, "critical,CA:TRUE");
    // The "DNS:" prefix takes a host name; an IP address would need "IP:".
    add_extension(x.get(), NID_subject_alt_name, "DNS:" + host);
    // Signed last, since the signature covers every field set above; success returns its length,
    // not 1.
    check(X509_sign(x.get(), key.get(), EVP_sha256()) > 0, "signature");

    Bio cert_pem(BIO_new(BIO_s_mem()));
    Bio key_pem(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(cert_pem.get(), x.get()) == 1, "certificate PEM");
    // With no cipher given, the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return {drain(cert_pem.get()), drain(key_pem.get())};
}

}  // namespace tbtest
