/*
 * Builds a self-signed authority certificate for an RSA key in TestAuthority's constructor and
 * keeps both in Parts until the authority is destroyed. Issue creates a new key and certificate
 * each time, signs them with the authority's key and returns both as PEM, then frees them. Make
 * fills in serial, validity, public key and names; AddExtension adds the v3 extensions; signing
 * comes last, so that the signature covers the extensions.
 */
#include "desktop/exportrun/testing/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace {

// One counter for every authority in the process, so each certificate gets a distinct serial, even
// when issued from several threads.
std::atomic<long> gSerial{1};

// RSA: the Java side checks RSA signatures far faster than elliptic-curve ones before its
// compiler has warmed up, and the handshake must end within the short time-outs of the tests.
EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) throw std::runtime_error("no key");
    return key;
}

// Writes the object through the given writer into a memory BIO and copies the bytes out; a failed
// BIO or write gives an empty string.
std::string Pem(int (*write)(BIO*, void*), void* what) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio && write(bio, what) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
    return out;
}

std::string CertificatePem(X509* x) {
    return Pem([](BIO* b, void* p) { return PEM_write_bio_X509(b, static_cast<X509*>(p)); }, x);
}

std::string KeyPem(EVP_PKEY* key) {
    return Pem([](BIO* b, void* p) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(p), nullptr, nullptr, 0, nullptr, nullptr);
    }, key);
}

// Passing the issuer lets identifier extensions read the issuer's key identifier; throws on a
// value the parser rejects.
void AddExtension(X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("bad extension");
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// An unsigned certificate of subject cn for key, issued by issuer (itself when null).
X509* Make(const std::string& cn, EVP_PKEY* key, X509* issuer, long from, long until) {
    X509* x = X509_new();
    // The value 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), gSerial++);
    // Offsets are in seconds from now: the authority's -3600 and 7*24*3600 make it valid from an
    // hour ago until a week ahead.
    X509_gmtime_adj(X509_getm_notBefore(x), from);
    X509_gmtime_adj(X509_getm_notAfter(x), until);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    return x;
}

}  // namespace

struct TestAuthority::Parts {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~Parts() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TestAuthority::TestAuthority(const std::string& name) : parts_(std::make_unique<Parts>()) {
    parts_->key = NewKey();
    parts_->certificate = Make(name, parts_->key, nullptr, -3600, 7 * 24 * 3600);
    // CA:TRUE with keyCertSign lets the authority sign server certificates; the "hash" identifier
    // is what keyid:always in Issue copies.
    AddExtension(parts_->certificate, parts_->certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(parts_->certificate, parts_->certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(parts_->certificate, parts_->certificate, NID_subject_key_identifier, "hash");
    X509_sign(parts_->certificate, parts_->key, EVP_sha256());
}

TestAuthority::~TestAuthority() = default;

std::string TestAuthority::certificate() const { return CertificatePem(parts_->certificate); }

TestAuthority::Issued TestAuthority::Issue(const std::string& names, std::chrono::hours from,
                                           std::chrono::hours until) const {
    EVP_PKEY* key = NewKey();
    // Hours become seconds: the defaults -1 and 24 give -3600 and 86400.
    X509* x = Make("course server", key, parts_->certificate, long(from.count()) * 3600,
                   long(until.count()) * 3600);
    AddExtension(x, parts_->certificate, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(x, parts_->certificate, NID_key_usage, "critical,digitalSignature");
    AddExtension(x, parts_->certificate, NID_ext_key_usage, "serverAuth");
    AddExtension(x, parts_->certificate, NID_subject_alt_name, names.c_str());
    AddExtension(x, parts_->certificate, NID_authority_key_identifier, "keyid:always");
    X509_sign(x, parts_->key, EVP_sha256());
    Issued issued{CertificatePem(x), KeyPem(key)};
    X509_free(x);
    EVP_PKEY_free(key);
    return issued;
}
