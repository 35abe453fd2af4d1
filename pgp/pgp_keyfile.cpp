/* What a key file is beside its key: recognising what it really holds, and
 * the part a subkey plays in it. */
#include "pgp/pgp_keyfile.h"

#include "core/m_mem.h"
#include "pgp/pgp_packet_int.h"
#include "pgp/pgp_pubkey_int.h"
#include "pgp/pgp_sig_int.h"

#include <string_view>

namespace {

using std::string_view;

/* What every hint but the cut-short one ends with: what to give instead. */
#define ASK_FOR_KEY "; ask the recipient for their OpenPGP public key (gpg --armor --export)"

constexpr const char *kEmpty = "The key file is empty" ASK_FOR_KEY;
constexpr const char *kSsh   = "The key file is an SSH key, not an OpenPGP public key" ASK_FOR_KEY;
constexpr const char *kX509 =
    "The key file is an X.509 certificate or key (PEM), not an OpenPGP public key" ASK_FOR_KEY;
constexpr const char *kMessage = "The key file is an OpenPGP message, not a public key" ASK_FOR_KEY;
constexpr const char *kSig     = "The key file is an OpenPGP signature, not a public key" ASK_FOR_KEY;
constexpr const char *kNotPgp  = "The key file is not OpenPGP data at all" ASK_FOR_KEY;
constexpr const char *kCut =
    "The key file's armoured key block has no END line: the file was cut short; copy it again whole";

/* How SSH keys begin: the one-line public key forms, the RFC 4716 form and
 * OpenSSH's private key. */
constexpr string_view kSshStarts[] = {
    "ssh-", "ecdsa-sha2-", "sk-ssh-", "sk-ecdsa-", "---- BEGIN SSH2 PUBLIC KEY", "-----BEGIN OPENSSH PRIVATE KEY-----"};

/* PEM labels of X.509 certificates and of the keys that go with them. */
constexpr string_view kPemLabels[] = {"-----BEGIN CERTIFICATE-----",         "-----BEGIN TRUSTED CERTIFICATE-----",
                                      "-----BEGIN PUBLIC KEY-----",          "-----BEGIN RSA PUBLIC KEY-----",
                                      "-----BEGIN PRIVATE KEY-----",         "-----BEGIN RSA PRIVATE KEY-----",
                                      "-----BEGIN EC PRIVATE KEY-----",      "-----BEGIN ENCRYPTED PRIVATE KEY-----",
                                      "-----BEGIN CERTIFICATE REQUEST-----", "-----BEGIN X509 CRL-----"};

/* Text as the key reader takes it: tab, line feed, carriage return and
 * printable ASCII only. */
bool is_text(string_view s)
{
	for (const char ch : s) {
		const auto c = static_cast<unsigned char>(ch);
		if (c != '\t' && c != '\n' && c != '\r' && (c < 32 || c > 126))
			return false;
	}
	return true;
}

const char *text_kind(string_view s)
{
	const size_t first = s.find_first_not_of(" \t\r\n");
	const auto   start = first == string_view::npos ? string_view{} : s.substr(first);
	for (const string_view prefix : kSshStarts) {
		if (start.substr(0, prefix.size()) == prefix)
			return kSsh;
	}
	for (const string_view label : kPemLabels) {
		if (s.find(label) != string_view::npos)
			return kX509;
	}
	if (s.find("-----BEGIN PGP MESSAGE-----") != string_view::npos)
		return kMessage;
	if (s.find("-----BEGIN PGP SIGNATURE-----") != string_view::npos ||
	    s.find("-----BEGIN PGP SIGNED MESSAGE-----") != string_view::npos)
		return kSig;
	if (s.find("-----BEGIN PGP PUBLIC KEY BLOCK-----") != string_view::npos &&
	    s.find("-----END PGP PUBLIC KEY BLOCK-----") == string_view::npos)
		return kCut;
	return s.find("-----BEGIN PGP ") == string_view::npos ? kNotPgp : nullptr;
}

/* Binary data by its first packet: a message's packets (session keys,
 * compressed, encrypted or literal data), a signature's, a key's, or no
 * packet an OpenPGP file starts with. */
const char *binary_kind(unsigned char first)
{
	using namespace m::detail;
	if (!is_tag_byte(first))
		return kNotPgp;
	switch (tag_of(first)) {
		case kTagPkesk:
		case 3: /* symmetric-key encrypted session key */
		case kTagCompressed:
		case kTagSymenc:
		case kTagLiteral:
		case kTagSeipd:
		case 20: /* AEAD encrypted data */
			return kMessage;
		case kTagSignature:
		case 4: /* one-pass signature */
			return kSig;
		case kTagSecretKey:
		case kTagPublicKey:
		case kTagSecretSubkey:
		case 10: /* marker */
		case 12: /* trust */
		case kTagUserId:
		case kTagPublicSubkey:
		case kTagUserAttr:
			return nullptr; /* a key's packets: the reader says what is wrong */
		default:
			return kNotPgp; /* reserved, private or unknown: random bytes, most likely */
	}
}

/* The walk for M_pgp_keyfile_subkey: the subkey found, and its binding. */
struct subkey_search {
	const unsigned char *fpr;
	bool                 in_subkey = false; /* the packets since the subkey found */
	bool                 found     = false;
	int64_t              created   = 0;
	unsigned             alg       = 0;
	unsigned             usage     = 0; /* the key flags of its first binding; 0: none */
};

void search_packet(unsigned tag, const unsigned char *body, size_t len, void *thunk)
{
	using namespace m::detail;
	auto *s = static_cast<subkey_search *>(thunk);
	if (tag == kTagSignature && s->in_subkey) {
		pgp_sig sig{};
		if (s->usage == 0 && sig_parse(body, len, &sig) && sig.type == kSigSubkeyBind)
			s->usage = sig.usage;
		return;
	}
	s->in_subkey = false;
	unsigned char fpr[20];
	if (s->found || tag != kTagPublicSubkey || len < 6 || !pgp_v4_fingerprint(body, len, fpr) ||
	    !M_mem_eq(fpr, s->fpr, sizeof(fpr)))
		return;
	s->found = s->in_subkey = true;
	s->created              = get_be32(body + 1);
	s->alg                  = body[5];
}

/* Whether a key of algorithm alg may encrypt, by its key flags when its
 * binding gives them, else by the algorithm. */
bool may_encrypt(unsigned alg, unsigned usage)
{
	using namespace m::detail;
	if (usage != 0)
		return (usage & kPgpUseEncrypt) != 0;
	return alg == kPkRsa || alg == kPkRsaEnc || alg == kPkElgamal || alg == kPkEcdh;
}

} // namespace

extern "C" {

const char *M_pgp_keyfile_kind(const unsigned char *data, size_t len)
{
	if (data == nullptr || len == 0)
		return kEmpty;
	const string_view s(reinterpret_cast<const char *>(data), len);
	return is_text(s) ? text_kind(s) : binary_kind(data[0]);
}

M_pgp_keyfile_subkey_t M_pgp_keyfile_subkey(const unsigned char *data, size_t len, const unsigned char *fpr,
                                            const M_pgp_pubkey_t *key)
{
	if (fpr == nullptr || key == nullptr || M_mem_eq(fpr, M_pgp_pubkey_fingerprint(key), 20))
		return M_PGP_KEYFILE_SUBKEY_NONE;
	subkey_search s{fpr};
	if (!m::detail::pgp_key_file_packets(data, len, search_packet, &s) || !s.found)
		return M_PGP_KEYFILE_SUBKEY_NONE;
	if (may_encrypt(s.alg, s.usage) && s.created < M_pgp_pubkey_created(key))
		return M_PGP_KEYFILE_SUBKEY_OLDER_ENCRYPT;
	return M_PGP_KEYFILE_SUBKEY_OTHER;
}

} // extern "C"
