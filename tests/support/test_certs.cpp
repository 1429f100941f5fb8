/*
 * Builds the TLS test certificates by running openssl one step at a time, each step bounded by the
 * same timeout. The constructor makes two self-signed CAs and then signs each leaf with one of
 * them. A leaf finds its CA through the `.pem` and `.key` files under the CA's stem, so each CA
 * must exist before any leaf it signs. Each leaf's chain file is the leaf's PEM followed by its
 * CA's PEM. Issue reuses `folder_` and the trusted CA's stem, so it relies on the constructor
 * having finished.
 */
#include "tests/support/test_certs.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/smtp_sink.h"  // RunProgram, ReadFile

namespace testsupport {
namespace {

constexpr const char* kOpenSsl = "/usr/bin/openssl";
constexpr int kStepTimeoutMs = 20000;

const char* const kGoodNames = "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2";
const char* const kWrongNames = "DNS:wrong.example,IP:192.0.2.1";

// Takes the arguments by value so that putting the program path in front leaves the caller's list
// untouched.
void OpenSsl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), kOpenSsl);
  RunProgram(arguments, kStepTimeoutMs);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // Checking after close also catches errors raised while flushing, not only a failure to open.
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Returns the path so the call can sit inside an argument list, as in `MakeLeaf`'s initializer.
std::string MakeKey(const std::string& path) {
  OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path});
  return path;
}

// A self-signed CA certificate; its path.
std::string MakeCa(const std::string& stem, const std::string& common_name) {
  const std::string key = MakeKey(stem + ".key");
  // CA:TRUE and keyCertSign are what let this certificate act as an issuer for the leaves.
  OpenSsl({"req", "-x509", "-new", "-key", key, "-sha256", "-days", "2", "-subj",
           "/CN=" + common_name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign", "-out", stem + ".pem"});
  return stem + ".pem";
}

std::string Extensions(const std::string& path, const std::string& names) {
  WriteText(path,
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                names + "\n");
  return path;
}

// A leaf signed by the CA at `ca_stem` (.pem and .key), with its chain file.
ServerCertificate MakeLeaf(const std::string& stem, const std::string& ca_stem,
                           const std::string& names) {
  ServerCertificate leaf{stem + "-chain.pem", MakeKey(stem + ".key")};
  OpenSsl({"req", "-new", "-key", leaf.key_file, "-subj", "/CN=server", "-out", stem + ".csr"});
  // -CAcreateserial keeps a serial file beside the CA, so later leaves signed by the same CA get
  // distinct serials.
  OpenSsl({"x509", "-req", "-in", stem + ".csr", "-CA", ca_stem + ".pem", "-CAkey",
           ca_stem + ".key", "-CAcreateserial", "-days", "2", "-sha256", "-extfile",
           Extensions(stem + ".ext", names), "-out", stem + ".pem"});
  // The leaf comes first so servers present it before its issuer.
  WriteText(leaf.chain_file, ReadFile(stem + ".pem") + ReadFile(ca_stem + ".pem"));
  return leaf;
}

// `openssl x509 -req` cannot date a certificate in the past; `openssl ca` can.
ServerCertificate MakeExpiredLeaf(const std::string& folder, const std::string& ca_stem) {
  const std::string stem = folder + "/expired";
  ServerCertificate leaf{stem + "-chain.pem", MakeKey(stem + ".key")};
  OpenSsl({"req", "-new", "-key", leaf.key_file, "-subj", "/CN=server", "-out", stem + ".csr"});
  // `openssl ca` needs an index database and a serial file. They are written afresh here and
  // placed in the same folder.
  WriteText(folder + "/ca-index.txt", "");
  WriteText(folder + "/ca-serial", "1000\n");
  const std::string config = folder + "/ca.cnf";
  // The policy asks only for a commonName, which the request's "/CN=server" supplies.
  WriteText(config, "[ca]\ndefault_ca = test\n[test]\ndatabase = " + folder +
                        "/ca-index.txt\nserial = " + folder +
                        "/ca-serial\nnew_certs_dir = " + folder +
                        "\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n");
  // -batch skips the interactive confirmation, which would otherwise wait until the step timeout.
  // -notext keeps the output as bare PEM for the chain concatenation.
  OpenSsl({"ca", "-batch", "-notext", "-config", config, "-cert", ca_stem + ".pem", "-keyfile",
           ca_stem + ".key", "-in", stem + ".csr", "-startdate", "20200101000000Z", "-enddate",
           "20200102000000Z", "-extfile", Extensions(stem + ".ext", kGoodNames), "-out",
           stem + ".pem"});
  WriteText(leaf.chain_file, ReadFile(stem + ".pem") + ReadFile(ca_stem + ".pem"));
  return leaf;
}

}  // namespace

TestCertificates::TestCertificates(const std::string& folder) : folder_(folder) {
  ca_file_ = MakeCa(folder + "/ca", "Kestrune Test CA");
  // Only the files matter here, because the untrusted leaf reads them through the other-ca stem.
  MakeCa(folder + "/other-ca", "Untrusted Test CA");
  good_ = MakeLeaf(folder + "/good", folder + "/ca", kGoodNames);
  untrusted_ = MakeLeaf(folder + "/untrusted", folder + "/other-ca", kGoodNames);
  wrong_name_ = MakeLeaf(folder + "/wrong-name", folder + "/ca", kWrongNames);
  expired_ = MakeExpiredLeaf(folder, folder + "/ca");
}

ServerCertificate TestCertificates::Issue(const std::string& stem,
                                          const std::string& subject_alt_names) const {
  // A stem already used by the constructor ("good", "expired" and so on) would overwrite that
  // certificate's files.
  return MakeLeaf(folder_ + "/" + stem, folder_ + "/ca", subject_alt_names);
}

}  // namespace testsupport
