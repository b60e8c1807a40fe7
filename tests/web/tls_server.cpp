#include "tests/web/tls_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qltest {

namespace {

// Throws runtime_error when the key, the certificate, the extension or either output file cannot
// be made; the certificate has serial 1 and is valid from now for 3600 seconds.
void WriteSelfSigned(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("openssl");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // The issuer is the subject name itself, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    // Version 3 with the address as subject alternative name, so that a client told to trust this
    // certificate also accepts it for 127.0.0.1.
    X509_set_version(cert, 2);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject, so the extension code reads both from the
    // same certificate.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    if (!san) throw std::runtime_error("subjectAltName");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // Signing comes after every field and the extension are set, so the signature covers them all.
    X509_sign(cert, key, EVP_sha256());
    FILE* c = std::fopen(certPath.c_str(), "wb");
    FILE* k = std::fopen(keyPath.c_str(), "wb");
    if (!c || !k) throw std::runtime_error("write certificate");
    PEM_write_X509(c, cert);
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(c);
    std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
}

}  // namespace

TlsServer::TlsServer(std::string body, std::string movedTo) {
    // mkdtemp rewrites the six X's in place, so the template must be a writable array.
    char templ[] = "/tmp/qinglan-tls-XXXXXX";
    if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp");
    dir_ = templ;
    WriteSelfSigned(dir_ + "/cert.pem", dir_ + "/key.pem");
    server_ = std::make_unique<httplib::SSLServer>((dir_ + "/cert.pem").c_str(), (dir_ + "/key.pem").c_str());
    if (!server_->is_valid()) throw std::runtime_error("SSLServer");
    // The body is captured by value, so the handler keeps its own copy after the constructor
    // returns.
    server_->Get("/page",
                 [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
    if (!movedTo.empty())
        server_->Get("/moved",
                     [movedTo](const httplib::Request&, httplib::Response& res) { res.set_redirect(movedTo); });
    // Port is known before the thread starts, so port() and Base() are valid as soon as the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TlsServer::~TlsServer() {
    // stop() makes listen_after_bind return; without it the join below would wait forever.
    server_->stop();
    thread_.join();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace qltest
