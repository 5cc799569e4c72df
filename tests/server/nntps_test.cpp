// nntps://: NNTP inside TLS against a small fake server with a certificate
// made for the test. The connection must work with a certificate the client
// trusts and that names the host, and must be refused otherwise.
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "server/nntp_server.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// A self-signed certificate (its own authority) for the names in san, as
// PEM files in dir: cert.pem and key.pem.
void MakeCertificate(const testing::TempDir& dir, const std::string& san, const std::string& stem) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tavrin test"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, san}, std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert, key, EVP_sha256());
  FILE* out = std::fopen(dir.File(stem + "-cert.pem").c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen(dir.File(stem + "-key.pem").c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
}

// Serves one client inside TLS: a greeting, then "215" and a list for
// anything it is asked.
class FakeTlsServer {
 public:
  FakeTlsServer(const std::string& cert, const std::string& key) {
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(context_, cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM);
    listen_fd_ = testing::ListenOnLoopback(port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeTlsServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
    SSL_CTX_free(context_);
  }
  int port = 0;

 private:
  void Serve() {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    SSL* tls = SSL_new(context_);
    SSL_set_fd(tls, fd);
    if (SSL_accept(tls) == 1) {
      Write(tls, "200 fake tls ready\r\n");
      char buffer[1024];
      for (int n; (n = SSL_read(tls, buffer, sizeof buffer)) > 0;) {
        Write(tls, std::string(buffer, static_cast<std::size_t>(n)).starts_with("MODE READER")
                       ? "200 reader\r\n"
                       : "215 list\r\nde.\xfc" "ber 0000000001 0000000001 y\r\n.\r\n");
      }
    }
    SSL_free(tls);
    ::close(fd);
  }
  static void Write(SSL* tls, const std::string& text) { SSL_write(tls, text.data(), static_cast<int>(text.size())); }
  SSL_CTX* context_ = nullptr;
  int listen_fd_ = -1;
  std::thread thread_;
};

class NntpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeCertificate(dir_, "IP:127.0.0.1", "right");
    MakeCertificate(dir_, "DNS:news.example", "other-name");
    MakeCertificate(dir_, "IP:127.0.0.1", "untrusted");
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
  // What NewsGrpCount says over nntps:// to a server showing stem's
  // certificate, with trusted as the only authority.
  std::string Try(const std::string& stem, const std::string& trusted) {
    ::setenv("SSL_CERT_FILE", dir_.File(trusted + "-cert.pem").c_str(), 1);
    FakeTlsServer fake(dir_.File(stem + "-cert.pem"), dir_.File(stem + "-key.pem"));
    NntpServer server({true, "", "", "127.0.0.1", fake.port}, dir_.Path());
    try {
      return std::to_string(server.NewsGrpCount()) + " " + server.NewsGrpName(0);
    } catch (const ENewsServer& e) {
      return e.what();
    }
  }
  testing::TempDir dir_;
};

TEST_F(NntpsTest, ATrustedCertificateThatNamesTheHostCarriesTheSession) {
  EXPECT_EQ(Try("right", "right"), "1 de.\xfc" "ber");
}

TEST_F(NntpsTest, ACertificateForAnotherNameOrFromAnUnknownAuthorityIsRefused) {
  const std::string other_name = Try("other-name", "other-name");
  EXPECT_NE(other_name.find("certificate is not accepted"), std::string::npos) << other_name;
  EXPECT_NE(other_name.find("127.0.0.1"), std::string::npos) << other_name;
  const std::string untrusted = Try("untrusted", "right");
  EXPECT_NE(untrusted.find("certificate is not accepted"), std::string::npos) << untrusted;
}

}  // namespace
}  // namespace tavrin
