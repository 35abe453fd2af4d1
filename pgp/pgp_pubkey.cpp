/* OpenPGP public key reader.
 *
 * References: RFC 4880 section 4.2 (packet headers, old and new formats),
 * 5.5.2 (version-4 public key packets), 3.2 (multiprecision integers),
 * 6 (ASCII armour and its CRC-24), 11.1 (the order of a transferable public
 * key's packets) and 12.2 (fingerprints and key IDs); RFC 6637 (ECDH).
 *
 * The reader frames every packet of the file, takes its one primary key,
 * verifies the primary key's own signatures (pgp_sig.cpp) and chooses the
 * encryption key as gpg 2.2 does (see the header for the rules): the most
 * recently created valid encryption subkey, else the primary key when it may
 * encrypt. Only then are the chosen key's numbers read and checked.
 *
 * Each self-signature is first tied to the parts of the key it may be about
 * (the primary key, a user ID, a subkey), wherever it sits, by the hash
 * prefix it states; nothing is verified then. Verification is lazy: of the
 * signatures tied to a part that could decide a question (the latest binding
 * of a subkey, the latest self-signature of a user ID), the newest is
 * verified first and older ones only when it fails, and a subkey that could
 * not beat the one already chosen is not looked at.
 */
#include "pgp/pgp_pubkey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "core/m_mem.h"
#include "core/m_parser.h"
#include "core/m_str_fmt.h"
#include "formats/m_bincodec.h"
#include "sys/m_time.h"
#include "pgp/pgp_ecdh_int.h"
#include "pgp/pgp_pubkey_int.h"
#include "pgp/pgp_sig_int.h"

namespace {

using m::detail::pgp_sig;
using m::detail::sig_subject;

using m::detail::kPkEcdh;
using m::detail::kPkElgamal;
using m::detail::kPkRsa;
using m::detail::kSha1Len;
using m::detail::kTagPublicKey;
using m::detail::kTagPublicSubkey;
using m::detail::kTagSecretKey;
using m::detail::kTagSecretSubkey;
using m::detail::kTagSignature;
using m::detail::kTagUserAttr;

/* RFC 9580's X25519 and X448 encryption algorithms. */
constexpr unsigned kPkX25519 = 25;
constexpr unsigned kPkX448   = 26;
using m::detail::kTagUserId;

/* A key packet body is at most 0xffff bytes: its fingerprint input carries
 * the length in two bytes. */
constexpr size_t kMaxKeyLen = 0xffff;

constexpr size_t kKeyIdOffset = 12;
static_assert(kKeyIdOffset + sizeof(M_pgp_pubkey::key_id) == kSha1Len,
              "the key ID is the last 8 bytes of the fingerprint");

/* Sizes of RSA moduli and Elgamal primes that are accepted. */
constexpr int kMinModulusBits = 1024;
constexpr int kMaxModulusBits = 16384;

constexpr std::string_view kArmorPubkeyHeader = "BEGIN PGP PUBLIC KEY BLOCK";

constexpr const char *kMsgNoArmor   = "failed to locate base64 block in ascii-armored data";
constexpr const char *kMsgNoKey     = "no public key contained in buffer";
constexpr const char *kMsgTwoKeys   = "key file holds more than one public key: export only the recipient's key";
constexpr const char *kMsgCrc       = "ascii-armored data fails its CRC-24 checksum";
constexpr const char *kMsgSecret    = "the key file holds a secret key: give the recipient's public key, e.g. from "
                                      "gpg --export";
constexpr const char *kMsgSignOnly  = "no key in the file may encrypt (sign-only key)";
constexpr const char *kMsgNoSelfSig = "public key has no valid self-signature";
constexpr const char *kMsgNoUsable  = "no usable encryption subkey (revoked, expired or not for encryption)";
constexpr const char *kMsgUnbound   = "no usable encryption subkey (no subkey binding signature verifies)";
constexpr const char *kMsgPrimAlg   = "unsupported primary key algorithm";
constexpr const char *kMsgPrimRead  = "unable to read primary key";
constexpr const char *kSanityFunc   = "read_pubkey_from_parser";

/* Writes a message into the caller's area (which may be absent). */
void set_error(char *error, size_t error_len, const char *msg)
{
	if (error == nullptr || error_len == 0)
		return;
	(void)M_snprintf(error, error_len, "%s", msg);
}

void set_sanity_error(char *error, size_t error_len, const char *check)
{
	if (error == nullptr || error_len == 0)
		return;
	(void)M_snprintf(error, error_len, "%s: failed sanity check %s", kSanityFunc, check);
}

/* SHA-1 version-4 fingerprint of a key packet body (RFC 4880 12.2): over
 * the body behind its hash header. */
[[nodiscard]] bool v4_fingerprint(const unsigned char *body, size_t len, unsigned char fpr[kSha1Len])
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int  digest_len = 0;
	EVP_MD_CTX   *ctx        = EVP_MD_CTX_new();
	const bool    ok         = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 &&
	                m::detail::digest_key(ctx, body, len) && EVP_DigestFinal_ex(ctx, digest, &digest_len) == 1 &&
	                digest_len == kSha1Len;
	EVP_MD_CTX_free(ctx);
	if (ok)
		std::memcpy(fpr, digest, kSha1Len);
	return ok;
}

/* ---------------------------------------------------------------------------
 * ASCII armour
 * ------------------------------------------------------------------------- */

/* True when every byte may appear in armoured text: tab, line feed, carriage
 * return or printable ASCII. Anything else marks raw packets. */
bool is_armor_text(const unsigned char *data, size_t len)
{
	for (size_t i = 0; i < len; i++) {
		const unsigned char c = data[i];
		if (c != '\t' && c != '\n' && c != '\r' && (c < 32 || c > 126))
			return false;
	}
	return true;
}

/* Where an armoured public key block lies in the text. */
struct armor_block {
	size_t start  = 0; /* first byte of the Base64 data */
	size_t len    = 0; /* through the line feed before the line that ends it */
	size_t crc_at = 0; /* the checksum after the "=", or 0 when there is none */
	size_t end    = 0; /* the first byte of the line that ends the data */
};

/* Locates the Base64 data of the first armoured public key block.
 *
 * States (one byte per step):
 *   0..4   counting the five dashes that open a header line
 *   5      first byte of the header text (taken unexamined)
 *   6..10  header text, then counting the five closing dashes
 *   11     byte after the closing dashes: is this the public key header?
 *   12     rest of a line (header line or armour header line)
 *   13     start of a line after the header line: blank line ends headers
 *   14     first byte of the Base64 data (taken unexamined)
 *   15     inside a line of the block
 *   16     first byte of a line in the block: "=" starts the checksum line,
 *          "-" the END line of a block without one; blank lines are data
 */
bool find_armor_block(const unsigned char *data, size_t data_len, armor_block *blk)
{
	unsigned state     = 0;
	size_t   hdr_start = 0;

	for (size_t pos = 0; pos < data_len; pos++) {
		const unsigned char c = data[pos];
		switch (state) {
			case 0:
			case 1:
			case 2:
			case 3:
			case 4:
				state = (c == '-') ? state + 1 : 0;
				break;
			case 5:
				hdr_start = pos;
				state     = 6;
				break;
			case 6:
			case 7:
			case 8:
			case 9:
			case 10:
				state = c == '\n' ? 0 : (c == '-' ? state + 1 : 6);
				break;
			case 11: {
				/* pos - 5 is the first of the five closing dashes; the header
				 * text started at hdr_start, at least one byte before them. */
				const std::string_view hdr(reinterpret_cast<const char *>(data + hdr_start), pos - 5 - hdr_start);
				state = hdr != kArmorPubkeyHeader ? 0 : (c == '\n' ? 13 : 12);
				break;
			}
			case 12:
				state = c == '\n' ? 13 : 12;
				break;
			case 13:
				if (c == '\n')
					state = 14;
				else if (c != '\t' && c != '\r' && c != ' ')
					state = 12;
				break;
			case 14:
				blk->start = pos;
				state      = 15;
				break;
			case 15:
				state = c == '\n' ? 16 : 15;
				break;
			default: /* 16 */
				if (c == '\n')
					break;
				if (c != '=' && c != '-') {
					state = 15;
					break;
				}
				/* A checksum line must hold something after the "=". */
				if (c == '=' && pos + 1 >= data_len)
					return false;
				blk->len    = pos - blk->start;
				blk->crc_at = c == '=' ? pos + 1 : 0;
				blk->end    = pos;
				return true;
		}
	}
	return false;
}

/* CRC-24 of RFC 4880 6.1. */
uint32_t crc24(const unsigned char *p, size_t len)
{
	uint32_t crc = 0xB704CE;
	for (size_t i = 0; i < len; i++) {
		crc ^= (uint32_t)p[i] << 16;
		for (int bit = 0; bit < 8; bit++) {
			crc <<= 1;
			if (crc & 0x1000000)
				crc ^= 0x1864CFB;
		}
	}
	return crc & 0xFFFFFF;
}

/* The checksum line, when there is one, must be four Base64 characters
 * giving the CRC-24 of the decoded bytes. */
bool armor_crc_ok(const unsigned char *data, size_t data_len, const armor_block &blk, const unsigned char *decoded,
                  size_t decoded_len)
{
	if (blk.crc_at == 0)
		return true;
	size_t line_len = 0;
	while (blk.crc_at + line_len < data_len && data[blk.crc_at + line_len] != '\n' &&
	       data[blk.crc_at + line_len] != '\r')
		line_len++;
	unsigned char sum[4] = {0, 0, 0, 0};
	if (line_len != 4 || M_bincodec_decode(sum, sizeof(sum), reinterpret_cast<const char *>(data + blk.crc_at), 4,
	                                       M_BINCODEC_BASE64) != 3)
		return false;
	return ((uint32_t)sum[0] << 16 | (uint32_t)sum[1] << 8 | sum[2]) == crc24(decoded, decoded_len);
}

/* Appends the decoded bytes of one armoured block to the parser; the
 * message when they are none or fail their checksum, else nullptr. */
const char *decode_armor_block(M_parser_t *parser, const unsigned char *data, size_t data_len, const armor_block &blk)
{
	const size_t before = M_parser_len(parser);
	/* The decoder skips the line breaks inside the block. */
	const char *b64  = reinterpret_cast<const char *>(data + blk.start);
	size_t      room = M_bincodec_decode_size(blk.len, M_BINCODEC_BASE64);
	if (room != 0) {
		unsigned char *dst = M_parser_direct_write_start(parser, &room);
		if (dst != nullptr) {
			const size_t n = M_bincodec_decode(dst, room, b64, blk.len, M_BINCODEC_BASE64);
			M_parser_direct_write_end(parser, n);
		}
	}
	const size_t len = M_parser_len(parser) - before;
	if (len == 0)
		return "base64 decode failure";
	return armor_crc_ok(data, data_len, blk, M_parser_peek(parser) + before, len) ? nullptr : kMsgCrc;
}

/* Decodes the armoured public key blocks into a new parser, or fails with a
 * message. Blocks after the first continue its packets: gpg writes a
 * revocation certificate as a block of its own, and `cat key.asc
 * revoke.asc` is how one is handed on. A second key among them is refused
 * once the packets are framed. */
M_parser_t *parser_from_armor(const unsigned char *data, size_t data_len, char *error, size_t error_len)
{
	armor_block blk;
	if (!find_armor_block(data, data_len, &blk)) {
		/* Which half of a key pair is meant is easy to mistake. */
		const std::string_view text(reinterpret_cast<const char *>(data), data_len);
		set_error(error, error_len,
		          text.find("-----BEGIN PGP PRIVATE KEY BLOCK-----") != text.npos ? kMsgSecret : kMsgNoArmor);
		return nullptr;
	}
	M_parser_t *parser = M_parser_create(0);
	if (parser == nullptr) {
		set_error(error, error_len, "Failed to create parser");
		return nullptr;
	}
	size_t at = 0;
	do {
		const char *msg = decode_armor_block(parser, data + at, data_len - at, blk);
		if (msg != nullptr) {
			set_error(error, error_len, msg);
			M_parser_destroy(parser);
			return nullptr;
		}
		at += blk.end;
	} while (find_armor_block(data + at, data_len - at, &blk));
	return parser;
}

/* ---------------------------------------------------------------------------
 * Packet framing
 * ------------------------------------------------------------------------- */

/* RFC 4880 4.2.2 new-format length. Partial body lengths (224..254) are
 * refused: a key packet is never split. */
[[nodiscard]] bool read_multiformat_length(M_parser_t *parser, uint64_t *packet_length)
{
	unsigned char first = 0;
	if (!M_parser_read_byte(parser, &first))
		return false;
	if (first < 192) {
		*packet_length = first;
		return true;
	}
	if (first < 224) {
		unsigned char second = 0;
		if (!M_parser_read_byte(parser, &second))
			return false;
		*packet_length = ((uint64_t)(first - 192) << 8) + second + 192;
		return true;
	}
	if (first == 255)
		return M_parser_read_uint(parser, M_PARSER_INTEGER_BIGENDIAN, 4, 10, packet_length);
	return false;
}

/* RFC 4880 4.2.1 old-format length of 1, 2 or 4 bytes. */
[[nodiscard]] bool read_scalar_length(M_parser_t *parser, size_t packet_length_length, uint64_t *packet_length)
{
	return M_parser_read_uint(parser, M_PARSER_INTEGER_BIGENDIAN, packet_length_length, 10, packet_length);
}

/* Reads a packet header: its tag number and body length. */
[[nodiscard]] bool read_packet_header(M_parser_t *parser, unsigned *tag_num, uint64_t *packet_length, char *error,
                                      size_t error_len)
{
	unsigned char packet_tag = 0;
	if (!M_parser_read_byte(parser, &packet_tag)) {
		set_sanity_error(error, error_len, "M_parser_read_byte(parser, &packet_tag)");
		return false;
	}
	if (!(packet_tag & 0x80)) {
		set_sanity_error(error, error_len, "packet_tag & 0x80");
		return false;
	}
	if (packet_tag & 0x40) {
		*tag_num = packet_tag & 0x3f;
		if (!read_multiformat_length(parser, packet_length)) {
			set_sanity_error(error, error_len, "read_multiformat_length(parser, &packet_length)");
			return false;
		}
		return true;
	}
	*tag_num                   = (packet_tag >> 2) & 0x0f;
	const unsigned length_type = packet_tag & 0x03;
	if (length_type == 3) {
		set_error(error, error_len, "indeterminate packet length not supported");
		return false;
	}
	if (!read_scalar_length(parser, (size_t)1 << length_type, packet_length)) {
		set_sanity_error(error, error_len, "read_scalar_length(parser, packet_length_length, &packet_length)");
		return false;
	}
	return true;
}

/* The checks of a key packet (primary or subkey) made before its body is
 * read: its length, a version byte, version 4, the whole body present. */
bool key_header_ok(M_parser_t *parser, uint64_t packet_length, char *error, size_t error_len)
{
	if (packet_length > kMaxKeyLen) {
		set_error(error, error_len, "packet length greater than 0xffff");
		return false;
	}
	unsigned char version = 0;
	if (packet_length == 0 || !M_parser_peek_byte(parser, &version)) {
		set_error(error, error_len, "unable to peek version byte");
		return false;
	}
	if (version != 4) {
		set_error(error, error_len, "public key not in version 4 format");
		return false;
	}
	if (packet_length > M_parser_len(parser)) {
		if (error != nullptr && error_len != 0)
			(void)M_snprintf(error, error_len, "unable to peek %llu bytes", (unsigned long long)packet_length);
		return false;
	}
	return true;
}

/* One packet of the file: its tag and where its body lies. */
struct packet {
	const unsigned char *body;
	size_t               len;
	unsigned             tag;
};

/* The packets of the file, in order. */
struct packet_list {
	packet *items = nullptr;
	size_t  count = 0;
	size_t  cap   = 0;

	packet_list()                               = default;
	packet_list(const packet_list &)            = delete;
	packet_list &operator=(const packet_list &) = delete;
	~packet_list()
	{
		M_free(items);
	}

	void push(const packet &p)
	{
		if (count == cap) {
			cap   = cap == 0 ? 64 : cap * 2;
			items = static_cast<packet *>(M_realloc(items, cap * sizeof(*items)));
		}
		items[count++] = p;
	}
};

/* Frames every packet, recording its body. A damaged header, a key packet
 * that fails its checks or a body past the end fails the whole file. */
bool frame_packets(M_parser_t *parser, packet_list *out, char *error, size_t error_len)
{
	while (M_parser_len(parser) != 0) {
		unsigned tag_num       = 0;
		uint64_t packet_length = 0;
		if (!read_packet_header(parser, &tag_num, &packet_length, error, error_len))
			return false;
		if ((tag_num == kTagPublicKey || tag_num == kTagPublicSubkey) &&
		    !key_header_ok(parser, packet_length, error, error_len))
			return false;
		const unsigned char *body = M_parser_peek(parser);
		if (packet_length > M_parser_len(parser) || !M_parser_consume(parser, (size_t)packet_length)) {
			set_sanity_error(error, error_len, "M_parser_consume(parser, packet_length)");
			return false;
		}
		out->push(packet{body, (size_t)packet_length, tag_num});
	}
	return true;
}

/* ---------------------------------------------------------------------------
 * The fields of a key packet
 * ------------------------------------------------------------------------- */

using m::detail::span_reader;

/* An MPI as its bytes, for points that are not numbers: the bytes must be
 * exactly len (the bit count may leave leading zero bits). */
[[nodiscard]] bool read_mpi_bytes(span_reader &body, unsigned char *buf, size_t len)
{
	const unsigned char *bytes = nullptr;
	size_t               got   = 0;
	uint32_t             bits  = 0;
	if (!body.mpi(&bytes, &got, &bits) || bits == 0 || got != len)
		return false;
	std::memcpy(buf, bytes, len);
	return true;
}

/* An MPI as a number. A number of 0 bits is refused: no key has one. */
[[nodiscard]] BIGNUM *read_mpi(span_reader &body)
{
	const unsigned char *bytes = nullptr;
	size_t               len   = 0;
	uint32_t             bits  = 0;
	if (!body.mpi(&bytes, &len, &bits) || bits == 0)
		return nullptr;
	return BN_bin2bn(bytes, (int)len, nullptr);
}

/* Owns the numbers read so far; frees them unless released to a key. */
struct numbers {
	BIGNUM *n[3] = {nullptr, nullptr, nullptr};

	numbers()                           = default;
	numbers(const numbers &)            = delete;
	numbers &operator=(const numbers &) = delete;
	~numbers()
	{
		for (BIGNUM *b : n)
			BN_free(b);
	}
};

/* RSA n and e, or Elgamal p, g and y. */
bool read_integers(span_reader &body, bool is_rsa, numbers &nums, char *error, size_t error_len)
{
	static const char *const rsa[] = {"unable to read RSA n", "unable to read RSA e"};
	static const char *const elg[] = {"unable to read elgamal p", "unable to read elgamal g",
	                                  "unable to read elgamal y"};
	for (size_t i = 0; i < (is_rsa ? 2u : 3u); i++) {
		if ((nums.n[i] = read_mpi(body)) == nullptr) {
			set_error(error, error_len, is_rsa ? rsa[i] : elg[i]);
			return false;
		}
	}
	return true;
}

/* RFC 6637 section 9: curve OID, public point, KDF parameters, and nothing
 * after them. */
bool read_ecdh(span_reader &body, pgp_ecdh_key *ecdh, char *error, size_t error_len)
{
	const unsigned char *oid_len = nullptr;
	const unsigned char *oid     = nullptr;
	if (!body.take(1, &oid_len) || *oid_len == 0 || *oid_len == 0xff || !body.take(*oid_len, &oid)) {
		set_error(error, error_len, "unable to read ECDH curve");
		return false;
	}
	const m::detail::curve_info *curve = m::detail::curve_by_oid(oid, *oid_len);
	if (curve == nullptr || !curve->ecdh) {
		/* Other curves (Brainpool, secp256k1, ...) are not offered by the
		 * crypto library everywhere: treated as another algorithm. */
		set_error(error, error_len, "unsupported public key algorithm");
		return false;
	}
	ecdh->curve   = curve->curve;
	ecdh->oid_len = *oid_len;
	std::memcpy(ecdh->oid, oid, *oid_len);
	if (!read_mpi_bytes(body, ecdh->point, curve->point_len) || ecdh->point[0] != curve->point_prefix) {
		set_error(error, error_len, "unable to read ECDH point");
		return false;
	}
	ecdh->point_len = curve->point_len;
	/* KDF parameters: length 3, reserved 1, hash id, key-wrap cipher id. */
	const unsigned char *kdf = nullptr;
	if (!body.take(4, &kdf) || kdf[0] != 3 || kdf[1] != 1 || body.left != 0) {
		set_error(error, error_len, "unable to read ECDH KDF parameters");
		return false;
	}
	if (kdf[2] < 8 || kdf[2] > 10 || kdf[3] < 7 || kdf[3] > 9) {
		set_error(error, error_len, "unsupported ECDH KDF parameters");
		return false;
	}
	ecdh->kdf_hash   = kdf[2];
	ecdh->kdf_cipher = kdf[3];
	return true;
}

/* Reads the algorithm and fields of a key packet body whose fingerprint is
 * known, into a new key object. */
M_pgp_pubkey_t *read_key_fields(span_reader &body, const unsigned char fpr[kSha1Len], char *error, size_t error_len)
{
	const unsigned char *skip = nullptr;
	if (!body.take(1, &skip)) {
		set_error(error, error_len, "unable to skip version byte");
		return nullptr;
	}
	if (!body.take(4, &skip)) {
		set_error(error, error_len, "unable to skip creation date");
		return nullptr;
	}
	const unsigned char *alg_byte = nullptr;
	if (!body.take(1, &alg_byte)) {
		set_error(error, error_len, "unable to read public key algorithm");
		return nullptr;
	}
	const unsigned alg = *alg_byte;
	numbers        nums;
	pgp_ecdh_key   ecdh{};
	uint32_t       type = M_PGP_PUBKEY_TYPE_ECDH;
	if (alg == kPkRsa || alg == kPkElgamal) {
		type = alg == kPkRsa ? M_PGP_PUBKEY_TYPE_RSA : M_PGP_PUBKEY_TYPE_ELGAMAL;
		if (!read_integers(body, alg == kPkRsa, nums, error, error_len))
			return nullptr;
	} else if (alg != kPkEcdh) {
		set_error(error, error_len, "unsupported public key algorithm");
		return nullptr;
	} else if (!read_ecdh(body, &ecdh, error, error_len)) {
		return nullptr;
	}

	M_pgp_pubkey_t *key = static_cast<M_pgp_pubkey_t *>(M_malloc_zero(sizeof(*key)));
	if (key == nullptr) {
		set_error(error, error_len, "pubkey memory allocation failure");
		return nullptr;
	}
	key->type = type;
	key->n_p  = nums.n[0];
	key->e_g  = nums.n[1];
	key->y    = nums.n[2];
	nums.n[0] = nums.n[1] = nums.n[2] = nullptr;
	std::memcpy(key->key_id, fpr + kKeyIdOffset, sizeof(key->key_id));
	static_assert(sizeof(key->fingerprint) == kSha1Len, "a v4 fingerprint");
	std::memcpy(key->fingerprint, fpr, kSha1Len);
	key->ecdh = ecdh;
	return key;
}

/* The message for numbers too weak to protect a session key, or nullptr.
 * RSA: a modulus of 1024 to 16384 bits, odd, and an exponent that is odd,
 * at least 3 and below it. Elgamal: an odd prime of 1024 to 16384 bits, and
 * g and y in 2 .. p - 2 (1 and p - 1 have order at most 2). */
const char *weak_numbers(const M_pgp_pubkey_t *key)
{
	if (key->type == M_PGP_PUBKEY_TYPE_ECDH)
		return m::detail::ecdh_point_problem(key->ecdh);
	const bool is_rsa = key->type == M_PGP_PUBKEY_TYPE_RSA;
	const int  bits   = BN_num_bits(key->n_p);
	if (bits < kMinModulusBits || bits > kMaxModulusBits)
		return is_rsa ? "weak public key: RSA modulus not of 1024 to 16384 bits"
		              : "weak public key: elgamal prime not of 1024 to 16384 bits";
	if (!BN_is_odd(key->n_p))
		return is_rsa ? "weak public key: RSA modulus is even" : "weak public key: elgamal prime is even";
	if (is_rsa) {
		if (!BN_is_odd(key->e_g) || BN_is_one(key->e_g) || BN_cmp(key->e_g, key->n_p) >= 0)
			return "weak public key: RSA exponent not odd, at least 3 and below the modulus";
		return nullptr;
	}
	BIGNUM    *pm2      = BN_dup(key->n_p);
	const bool ok       = pm2 != nullptr && BN_sub_word(pm2, 2) == 1;
	const bool in_range = ok && BN_cmp(key->e_g, BN_value_one()) > 0 && BN_cmp(key->e_g, pm2) <= 0 &&
	                      BN_cmp(key->y, BN_value_one()) > 0 && BN_cmp(key->y, pm2) <= 0;
	BN_free(pm2);
	return in_range ? nullptr : "weak public key: elgamal g or y outside 2 to p-2";
}

/* ---------------------------------------------------------------------------
 * Choosing the encryption key, as gpg 2.2 does
 * ------------------------------------------------------------------------- */

/* What a key of each algorithm may do (gpg's table); key flags are cut down
 * to it, and stand in for it when absent. */
unsigned algorithm_usage(unsigned alg)
{
	using namespace m::detail;
	switch (alg) {
		case kPkRsa:
			return kPgpUseCert | kPgpUseSign | kPgpUseEncrypt | kPgpUseAuth;
		case kPkRsaEnc:
		case kPkElgamal:
		case kPkEcdh:
			return kPgpUseEncrypt;
		case kPkRsaSign:
			return kPgpUseCert | kPgpUseSign;
		case kPkDsa:
		case kPkEcdsa:
		case kPkEddsa:
		case kPkEd25519:
			return kPgpUseCert | kPgpUseSign | kPgpUseAuth;
		default:
			return 0;
	}
}

unsigned masked_usage(unsigned flags, unsigned alg)
{
	const unsigned algo = algorithm_usage(alg);
	if (flags == 0)
		return algo;
	return algo != 0 ? flags & algo : flags;
}

/* Whether a subkey's fields are damaged: cut, of the wrong length or form,
 * or followed by bytes (gpg reads a key by its fields, so a binding over
 * more bytes does not verify for it), rather than read or of an algorithm,
 * curve or key derivation this reader does not offer. gpg passes over such
 * a subkey and may then use an older one; one it can read but this reader
 * cannot use is refused as a whole. */
bool key_fields_damaged(const packet &sub)
{
	char                err[96] = "";
	const unsigned char fpr[kSha1Len]{};
	span_reader         reader{sub.body, sub.len};
	M_pgp_pubkey_t     *key     = read_key_fields(reader, fpr, err, sizeof(err));
	const bool          damaged = key == nullptr ? std::strncmp(err, "unsupported", 11) != 0 : reader.left != 0;
	M_pgp_pubkey_destroy(key);
	return damaged;
}

/* A self-signature tied to a part of the key it may be about: the primary
 * key itself (direct-key signatures and key revocations), a user ID or user
 * attribute, or a subkey. */
struct sig_link {
	size_t  part;  /* packet index of the part */
	size_t  index; /* packet index of the signature */
	int64_t created;
};

/* A signature is tied to at most this many parts whose hash its stated
 * prefix matches: a real signature has one, and the bound keeps a file of
 * crafted collisions from costing more than a few verifications per
 * signature. */
constexpr size_t kMaxPartsPerSig = 3;

/* The one key of the file being judged. */
struct keyblock {
	const packet         *pkts    = nullptr;
	size_t                count   = 0;
	size_t                primary = 0;       /* index of the primary key packet */
	sig_link             *links   = nullptr; /* room for kMaxPartsPerSig per packet */
	size_t                nlinks  = 0;
	m::detail::sig_signer signer;
	unsigned char         fpr[kSha1Len]{};
	int64_t               now = 0;

	keyblock()                            = default;
	keyblock(const keyblock &)            = delete;
	keyblock &operator=(const keyblock &) = delete;
	~keyblock()
	{
		M_free(links);
	}

	/* gpg counts a signature as the key's own when its issuer key ID is the
	 * primary key's; others (certifications by other people, a designated
	 * revoker's revocation) are not looked at. */
	bool self_issued(const pgp_sig &s) const
	{
		return s.has_issuer && std::memcmp(s.issuer, fpr + kKeyIdOffset, sizeof(s.issuer)) == 0;
	}
	bool expired(const pgp_sig &s) const
	{
		return s.sig_expire != 0 && s.created + (int64_t)s.sig_expire <= now;
	}
	sig_subject subject(size_t part) const
	{
		if (part == primary)
			return sig_subject{0, nullptr, 0};
		return sig_subject{(uint8_t)pkts[part].tag, pkts[part].body, pkts[part].len};
	}
	bool prefix_matches(size_t part, const pgp_sig &s) const
	{
		const packet &pk = pkts[primary];
		return m::detail::sig_prefix_matches(pk.body, pk.len, subject(part), s);
	}
	bool verify(size_t part, const pgp_sig &s)
	{
		const packet &pk = pkts[primary];
		return !s.unknown_critical && m::detail::sig_verify(signer, pk.body, pk.len, subject(part), s, now);
	}
	void link(size_t part, size_t index, int64_t created)
	{
		links[nlinks++] = sig_link{part, index, created};
	}
	/* The links of a part, newest first (the later in the file on a tie). */
	std::pair<const sig_link *, const sig_link *> links_of(size_t part) const
	{
		return std::equal_range(links, links + nlinks, sig_link{part, 0, 0},
		                        [](const sig_link &a, const sig_link &b) { return a.part < b.part; });
	}
};

bool is_user_part(unsigned tag)
{
	return tag == kTagUserId || tag == kTagUserAttr;
}

/* The parts a signature type may be about: the primary key alone (the
 * primary's index), user IDs and attributes, or subkeys; 0 for a type that
 * no choice here looks at. */
unsigned part_tag(uint8_t type)
{
	using namespace m::detail;
	if (type == kSigDirectKey || type == kSigKeyRevoke)
		return kTagPublicKey;
	if ((type >= kSigCertFirst && type <= kSigCertLast) || type == kSigCertRevoke)
		return kTagUserId;
	return type == kSigSubkeyBind || type == kSigSubkeyRevoke ? kTagPublicSubkey : 0;
}

bool part_fits(const packet &p, unsigned tag)
{
	return tag == kTagUserId ? is_user_part(p.tag) : p.tag == tag;
}

/* Ties a self-signature over a user ID or subkey to the parts it may be
 * about, wherever it sits. The two bytes of hash it states point to its
 * part: first the part it follows, then every other part of its kind. When
 * they match none, it is tied to the part it follows, as a signature whose
 * stated bytes are wrong still counts there (gpg does not compare them). */
void link_to_parts(keyblock &kb, size_t at, const pgp_sig &s, unsigned tag, size_t placed)
{
	const bool in_place = placed != kb.primary && part_fits(kb.pkts[placed], tag);
	if (in_place && kb.prefix_matches(placed, s)) {
		kb.link(placed, at, s.created);
		return;
	}
	size_t found = 0;
	for (size_t j = kb.primary + 1; j < kb.count && found < kMaxPartsPerSig; j++) {
		if (j != placed && part_fits(kb.pkts[j], tag) && kb.prefix_matches(j, s)) {
			kb.link(j, at, s.created);
			found++;
		}
	}
	if (found == 0 && in_place)
		kb.link(placed, at, s.created);
}

/* Ties every self-signature that a choice may rely on to its parts, then
 * orders the ties by part, newest first. Nothing is verified yet. */
void link_signatures(keyblock &kb)
{
	size_t placed = kb.primary;
	for (size_t i = kb.primary + 1; i < kb.count; i++) {
		const packet &p = kb.pkts[i];
		pgp_sig       s;
		if (is_user_part(p.tag) || p.tag == kTagPublicSubkey)
			placed = i;
		if (p.tag != kTagSignature || !m::detail::sig_parse(p.body, p.len, &s) || !kb.self_issued(s) ||
		    s.unknown_critical)
			continue;
		const unsigned tag = part_tag(s.type);
		if (tag == kTagPublicKey)
			kb.link(kb.primary, i, s.created);
		else if (tag != 0)
			link_to_parts(kb, i, s, tag, placed);
	}
	std::sort(kb.links, kb.links + kb.nlinks, [](const sig_link &a, const sig_link &b) {
		if (a.part != b.part)
			return a.part < b.part;
		return a.created != b.created ? a.created > b.created : a.index > b.index;
	});
}

enum class sig_kind { direct, user_id, binding };

bool kind_has(sig_kind kind, uint8_t type)
{
	using namespace m::detail;
	if (kind == sig_kind::direct)
		return type == kSigDirectKey;
	if (kind == sig_kind::binding)
		return type == kSigSubkeyBind;
	return (type >= kSigCertFirst && type <= kSigCertLast) || type == kSigCertRevoke;
}

/* gpg's choice among a part's self-signatures of a kind: of those that
 * verify, the latest by creation time, the later in the file on a tie; a
 * direct-key or binding signature past its own expiration does not count.
 * Tried newest first, so one verification usually decides. */
bool latest_valid(keyblock &kb, size_t part, sig_kind kind, pgp_sig *chosen)
{
	const auto range = kb.links_of(part);
	for (const sig_link *l = range.first; l != range.second; l++) {
		const packet &p = kb.pkts[l->index];
		if (m::detail::sig_parse(p.body, p.len, chosen) && kind_has(kind, chosen->type) &&
		    (kind == sig_kind::user_id || !kb.expired(*chosen)) && kb.verify(part, *chosen))
			return true;
	}
	return false;
}

/* Whether a revocation of the type by the primary key verifies; its date
 * does not matter, as for gpg, but is told (when) for the message. */
bool any_valid(keyblock &kb, size_t part, uint8_t type, int64_t *when)
{
	const auto range = kb.links_of(part);
	for (const sig_link *l = range.first; l != range.second; l++) {
		const packet &p = kb.pkts[l->index];
		pgp_sig       s;
		if (m::detail::sig_parse(p.body, p.len, &s) && s.type == type && kb.verify(part, s)) {
			*when = s.created;
			return true;
		}
	}
	return false;
}

/* What the user IDs' latest self-signatures say. */
struct uid_view {
	bool     any          = false; /* one verifies (a revocation too) */
	unsigned usage        = 0;     /* key flags of the latest that has them */
	int64_t  usage_date   = 0;
	int64_t  expire       = 0; /* key expiration of the latest that sets one */
	int64_t  expire_date  = 0;
	size_t   flagged      = 0; /* latest user ID flagged primary (packet index) */
	int64_t  flagged_date = 0;
	size_t   latest       = 0; /* latest user ID otherwise */
	int64_t  latest_date  = 0;
};

void judge_user_id(keyblock &kb, size_t at, uid_view *v)
{
	pgp_sig s;
	if (!latest_valid(kb, at, sig_kind::user_id, &s))
		return;
	v->any = true;
	/* A revoked or expired user ID says nothing more. */
	if (s.type == m::detail::kSigCertRevoke || kb.expired(s))
		return;
	if (s.usage != 0 && s.created > v->usage_date) {
		v->usage      = s.usage;
		v->usage_date = s.created;
	}
	if (s.key_expire != 0 && s.created > v->expire_date) {
		v->expire      = kb.signer.created + (int64_t)s.key_expire;
		v->expire_date = s.created;
	}
	size_t  &best = s.primary_uid ? v->flagged : v->latest;
	int64_t &date = s.primary_uid ? v->flagged_date : v->latest_date;
	if (s.created > date) {
		best = at;
		date = s.created;
	}
}

/* What the primary key's own signatures say about it. */
struct primary_view {
	bool     valid      = false; /* a user ID self-signature verifies */
	bool     revoked    = false;
	int64_t  revoked_on = 0; /* the revocation's date */
	unsigned usage      = 0;
	int64_t  expire     = 0; /* when the key expires; 0: never */
	size_t   user_id    = 0; /* packet index of the primary user ID; 0: none */
};

/* gpg's merge of the primary key's self-signatures: its revocations and
 * latest direct-key signature, then each user ID's latest self-signature;
 * user attributes are passed over. The direct-key signature's key flags and
 * expiration come first. As for gpg, a key needs a user ID whose
 * self-signature verifies: a direct-key signature alone does not make it
 * valid. */
void judge_primary(keyblock &kb, primary_view *pv)
{
	pgp_sig    direct;
	const bool have_direct = latest_valid(kb, kb.primary, sig_kind::direct, &direct);
	pv->revoked            = any_valid(kb, kb.primary, m::detail::kSigKeyRevoke, &pv->revoked_on);
	uid_view uv;
	for (size_t i = kb.primary + 1; i < kb.count; i++) {
		if (kb.pkts[i].tag == kTagUserId)
			judge_user_id(kb, i, &uv);
	}
	pv->valid   = uv.any;
	pv->usage   = masked_usage(have_direct && direct.usage != 0 ? direct.usage : uv.usage, kb.signer.alg);
	pv->expire  = have_direct && direct.key_expire != 0 ? kb.signer.created + (int64_t)direct.key_expire : uv.expire;
	pv->user_id = uv.flagged != 0 ? uv.flagged : uv.latest;
}

/* The subkey chosen so far, and what the others were. */
struct choice {
	bool    found   = false;
	size_t  index   = 0;
	int64_t created = 0;
	int64_t expire  = 0;     /* the subkey's own expiration; 0: never */
	bool    unbound = false; /* one that could encrypt had no valid binding */
	size_t  encrypt = 0;     /* subkeys that may encrypt by algorithm and binding */
	/* The newest encryption subkey refused for being revoked or expired:
	 * when it was created, which of the two, and since when. */
	int64_t dead_created = -1;
	bool    dead_revoked = false;
	int64_t dead_since   = 0;
	/* A subkey of RFC 9580's own encryption algorithms (X25519, X448),
	 * which gpg 2.2 and this reader pass over: its name, or NULL. */
	const char *rfc9580 = nullptr;
};

/* One subkey, judged as gpg does: a binding that verifies (the latest),
 * flags (or else its algorithm) that allow encryption, not expired, not
 * revoked, not created after now, and fields that can be read (gpg passes
 * over a damaged key packet). Only a newer subkey replaces the one chosen
 * (and, as in gpg, one of time 0 while the chosen one's is 0). */
void judge_subkey(keyblock &kb, size_t at, choice *c)
{
	const packet &sub = kb.pkts[at];
	if (sub.len < 6)
		return;
	const int64_t  created = m::detail::get_be32(sub.body + 1);
	const unsigned alg     = sub.body[5];
	if (alg == kPkX25519 || alg == kPkX448)
		c->rfc9580 = alg == kPkX25519 ? "X25519" : "X448";
	if ((algorithm_usage(alg) & m::detail::kPgpUseEncrypt) == 0)
		return;
	if (created > kb.now) {
		c->encrypt++; /* an encryption subkey, only not yet usable */
		return;
	}
	if (c->found && !(created > c->created || (created == 0 && c->created == 0)))
		return;
	pgp_sig bind;
	if (!latest_valid(kb, at, sig_kind::binding, &bind)) {
		c->unbound = true;
		return;
	}
	const int64_t expire = bind.key_expire != 0 ? created + (int64_t)bind.key_expire : 0;
	if ((masked_usage(bind.usage, alg) & m::detail::kPgpUseEncrypt) == 0)
		return;
	c->encrypt++;
	int64_t    revoked_on = 0;
	const bool expired    = expire != 0 && expire < kb.now;
	if (expired || any_valid(kb, at, m::detail::kSigSubkeyRevoke, &revoked_on)) {
		if (created >= c->dead_created) {
			c->dead_created = created;
			c->dead_revoked = !expired;
			c->dead_since   = expired ? expire : revoked_on;
		}
		return;
	}
	if (key_fields_damaged(sub))
		return;
	c->found   = true;
	c->index   = at;
	c->created = created;
	c->expire  = expire;
}

/* Why no key may be used, when a key is revoked or has expired: which, and
 * since when (UTC), with what to do about it. */
void set_dead_error(char *error, size_t error_len, const char *which, bool revoked, int64_t since)
{
	if (error == nullptr || error_len == 0)
		return;
	M_time_tm_t tm;
	M_time_togm(since, &tm);
	(void)M_snprintf(error, error_len, "%s %s %04lld-%02lld-%02lld; ask the recipient for their current public key",
	                 which, revoked ? "was revoked on" : "expired on", static_cast<long long>(tm.year),
	                 static_cast<long long>(tm.month), static_cast<long long>(tm.day));
}

/* The encryption key: the chosen subkey, else the primary key when it may
 * encrypt; nullptr with the message why not. */
const packet *choose_key(keyblock &kb, primary_view *pv, choice *c, char *error, size_t error_len)
{
	link_signatures(kb);
	judge_primary(kb, pv);
	if (pv->revoked || (pv->valid && pv->expire != 0 && pv->expire < kb.now)) {
		set_dead_error(error, error_len, "public key", pv->revoked, pv->revoked ? pv->revoked_on : pv->expire);
		return nullptr;
	}
	if (!pv->valid) {
		set_error(error, error_len, kMsgNoSelfSig);
		return nullptr;
	}
	for (size_t i = kb.primary + 1; i < kb.count; i++) {
		if (kb.pkts[i].tag == kTagPublicSubkey)
			judge_subkey(kb, i, c);
	}
	if (c->found)
		return &kb.pkts[c->index];
	if (pv->usage & m::detail::kPgpUseEncrypt)
		return &kb.pkts[kb.primary];
	if (c->unbound)
		set_error(error, error_len, kMsgUnbound);
	else if (c->dead_created >= 0)
		set_dead_error(error, error_len, "the key's encryption subkey", c->dead_revoked, c->dead_since);
	else if (c->encrypt == 0 && c->rfc9580 != nullptr && error != nullptr && error_len != 0)
		(void)M_snprintf(error, error_len,
		                 "the key's encryption subkey uses %s (RFC 9580), which this program cannot "
		                 "encrypt to",
		                 c->rfc9580);
	else
		set_error(error, error_len, c->encrypt == 0 ? kMsgSignOnly : kMsgNoUsable);
	return nullptr;
}

/* Fills in what a run report shows about the chosen key. */
void describe_key(M_pgp_pubkey_t *key, const keyblock &kb, const packet &chosen, const primary_view &pv,
                  const choice &c)
{
	std::memcpy(key->primary_fingerprint, kb.fpr, kSha1Len);
	key->created = m::detail::get_be32(chosen.body + 1);
	/* The key may be used until the earlier of its own and the primary
	 * key's expiration. */
	const int64_t own = &chosen == &kb.pkts[kb.primary] ? 0 : c.expire;
	key->expires      = own == 0 ? pv.expire : (pv.expire == 0 ? own : std::min(own, pv.expire));
	if (pv.user_id != 0) {
		/* Whole, a NUL inside included: a report must not show less of
		 * the user ID than there is ("Alice <a@x>\0 Mallory"). */
		const packet &uid = kb.pkts[pv.user_id];
		key->user_id      = static_cast<char *>(M_malloc(uid.len + 1));
		key->user_id_len  = uid.len;
		std::memcpy(key->user_id, uid.body, uid.len);
		key->user_id[uid.len] = '\0';
	}
}

/* "<which> <key ID>: <problem>", for a key whose point must not be used. */
void set_point_error(char *error, size_t error_len, const char *which, const unsigned char fpr[kSha1Len],
                     const char *problem)
{
	if (error == nullptr || error_len == 0)
		return;
	char id[17];
	for (size_t i = 0; i < 8; i++)
		(void)M_snprintf(id + 2 * i, 3, "%02X", fpr[kKeyIdOffset + i]);
	(void)M_snprintf(error, error_len, "%s %s: %s", which, id, problem);
}

/* Sets up the judgement of the primary key at packets[primary]: its
 * fingerprint and verifier. False with the message when it cannot be used. */
bool open_primary(keyblock &kb, const packet_list &list, size_t primary, char *error, size_t error_len)
{
	const packet &pk = list.items[primary];
	kb.pkts          = list.items;
	kb.count         = list.count;
	kb.primary       = primary;
	kb.now           = M_time();
	if (!v4_fingerprint(pk.body, pk.len, kb.fpr)) {
		set_error(error, error_len, "read_public_key: fingerprint failure");
		return false;
	}
	const m::detail::signer_status st = m::detail::sig_signer_init(&kb.signer, pk.body, pk.len);
	if (st == m::detail::signer_status::degenerate) {
		set_point_error(error, error_len, "primary key", kb.fpr, kb.signer.problem);
		return false;
	}
	if (st != m::detail::signer_status::ok) {
		set_error(error, error_len, st == m::detail::signer_status::unsupported ? kMsgPrimAlg : kMsgPrimRead);
		return false;
	}
	kb.links = static_cast<sig_link *>(M_malloc(list.count * kMaxPartsPerSig * sizeof(sig_link)));
	return true;
}

/* Takes the file's one primary key, chooses its encryption key and reads
 * that key's numbers. Packets before the primary key (a marker packet, a
 * stray subkey with its signatures) are passed over, as gpg does. */
M_pgp_pubkey_t *read_keyblock(const packet_list &list, char *error, size_t error_len)
{
	size_t primary = 0;
	while (primary < list.count && list.items[primary].tag != kTagPublicKey)
		primary++;
	if (primary == list.count) {
		/* Secret key packets (tags 5 and 7): the other half of the pair. */
		bool secret = false;
		for (size_t i = 0; i < list.count; i++)
			secret = secret || list.items[i].tag == kTagSecretKey || list.items[i].tag == kTagSecretSubkey;
		set_error(error, error_len, secret ? kMsgSecret : kMsgNoKey);
		return nullptr;
	}
	for (size_t i = primary + 1; i < list.count; i++) {
		if (list.items[i].tag == kTagPublicKey) {
			set_error(error, error_len, kMsgTwoKeys);
			return nullptr;
		}
	}
	keyblock kb;
	if (!open_primary(kb, list, primary, error, error_len))
		return nullptr;
	primary_view  pv;
	choice        c;
	const packet *chosen = choose_key(kb, &pv, &c, error, error_len);
	if (chosen == nullptr)
		return nullptr;
	M_pgp_pubkey_t *key  = m::detail::pgp_read_key_packet(chosen->body, chosen->len, error, error_len);
	const char     *weak = key != nullptr ? weak_numbers(key) : nullptr;
	if (weak != nullptr) {
		if (key->type == M_PGP_PUBKEY_TYPE_ECDH)
			set_point_error(error, error_len, "subkey", key->fingerprint, weak);
		else
			set_error(error, error_len, weak);
		M_pgp_pubkey_destroy(key);
		return nullptr;
	}
	if (key != nullptr)
		describe_key(key, kb, *chosen, pv, c);
	return key;
}

/* The walk runs on a constant view of the bytes, since a dynamic parser
 * wipes the bytes it consumes and the packets are read after framing. */
M_pgp_pubkey_t *read_pubkey_from_parser(M_parser_t *parser, char *error, size_t error_len)
{
	M_parser_storage_t storage;
	M_parser_t        *view = M_parser_init(&storage, M_parser_peek(parser), M_parser_len(parser), 0);
	packet_list        list;
	if (!frame_packets(view, &list, error, error_len))
		return nullptr;
	return read_keyblock(list, error, error_len);
}

const m::detail::curve_info *curve_of(const M_pgp_pubkey_t *key)
{
	return key->type == M_PGP_PUBKEY_TYPE_ECDH ? m::detail::curve_by_id(key->ecdh.curve) : nullptr;
}

} // namespace

namespace m::detail {

bool pgp_key_file_packets(const unsigned char *data, size_t data_len, pgp_packet_cb cb, void *thunk) noexcept
{
	if (data == nullptr || data_len == 0)
		return false;
	M_parser_t *parser =
	    is_armor_text(data, data_len) ? parser_from_armor(data, data_len, nullptr, 0) : M_parser_create(0);
	if (parser == nullptr || (!is_armor_text(data, data_len) && !M_parser_append(parser, data, data_len))) {
		M_parser_destroy(parser);
		return false;
	}
	M_parser_storage_t storage;
	M_parser_t        *view = M_parser_init(&storage, M_parser_peek(parser), M_parser_len(parser), 0);
	packet_list        list;
	const bool         framed = frame_packets(view, &list, nullptr, 0);
	for (size_t i = 0; framed && i < list.count; i++)
		cb(list.items[i].tag, list.items[i].body, list.items[i].len, thunk);
	M_parser_destroy(parser);
	return framed;
}

bool pgp_v4_fingerprint(const unsigned char *body, size_t len, unsigned char fpr[20]) noexcept
{
	return v4_fingerprint(body, len, fpr);
}

M_pgp_pubkey_t *pgp_read_key_packet(const unsigned char *body, size_t len, char *error, size_t error_len) noexcept
{
	if (len > kMaxKeyLen) {
		set_error(error, error_len, "packet length greater than 0xffff");
		return nullptr;
	}
	if (len == 0 || body == nullptr) {
		set_error(error, error_len, "unable to peek version byte");
		return nullptr;
	}
	if (body[0] != 4) {
		set_error(error, error_len, "public key not in version 4 format");
		return nullptr;
	}
	unsigned char fpr[kSha1Len];
	if (!v4_fingerprint(body, len, fpr)) {
		/* SHA-1 is in every provider set OpenSSL loads by default; should it
		 * be missing the key cannot be identified. */
		set_error(error, error_len, "read_public_key: fingerprint failure");
		return nullptr;
	}
	span_reader reader{body, len};
	return read_key_fields(reader, fpr, error, error_len);
}

const char *pgp_weak_numbers(const M_pgp_pubkey_t *key) noexcept
{
	return weak_numbers(key);
}

} // namespace m::detail

extern "C" {

M_pgp_pubkey_t *M_pgp_pubkey_create(const unsigned char *data, size_t data_len, char *error, size_t error_len)
{
	if (data == nullptr || data_len == 0) {
		set_error(error, error_len, kMsgNoArmor);
		return nullptr;
	}

	M_parser_t *parser = nullptr;
	if (is_armor_text(data, data_len)) {
		parser = parser_from_armor(data, data_len, error, error_len);
		if (parser == nullptr)
			return nullptr;
	} else {
		parser = M_parser_create(0);
		if (parser == nullptr || !M_parser_append(parser, data, data_len)) {
			set_error(error, error_len, "Failed to create parser");
			M_parser_destroy(parser);
			return nullptr;
		}
	}

	M_pgp_pubkey_t *key = read_pubkey_from_parser(parser, error, error_len);
	M_parser_destroy(parser);
	return key;
}

void M_pgp_pubkey_destroy(M_pgp_pubkey_t *key)
{
	if (key == nullptr)
		return;
	/* The numbers are public, so a plain free is enough for them; the object
	 * itself is wiped by M_free. An ECDH key holds no numbers (its point is
	 * inside the object), and an object of unknown type is not trusted to
	 * hold valid numbers. */
	if (key->type == M_PGP_PUBKEY_TYPE_RSA) {
		BN_free(key->n_p);
		BN_free(key->e_g);
	} else if (key->type == M_PGP_PUBKEY_TYPE_ELGAMAL) {
		BN_free(key->n_p);
		BN_free(key->e_g);
		BN_free(key->y);
	}
	M_free(key->user_id);
	M_free(key);
}

const unsigned char *M_pgp_pubkey_primary_fingerprint(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? key->primary_fingerprint : nullptr;
}

const char *M_pgp_pubkey_primary_user_id(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? key->user_id : nullptr;
}

size_t M_pgp_pubkey_primary_user_id_len(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? key->user_id_len : 0;
}

const unsigned char *M_pgp_pubkey_fingerprint(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? key->fingerprint : nullptr;
}

const unsigned char *M_pgp_pubkey_key_id(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? key->key_id : nullptr;
}

M_pgp_pubkey_type_t M_pgp_pubkey_type(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? static_cast<M_pgp_pubkey_type_t>(key->type) : M_PGP_PUBKEY_TYPE_NONE;
}

size_t M_pgp_pubkey_bits(const M_pgp_pubkey_t *key)
{
	if (key == nullptr)
		return 0;
	const m::detail::curve_info *curve = curve_of(key);
	if (curve != nullptr)
		return curve->bits;
	const bool numbers = key->type == M_PGP_PUBKEY_TYPE_RSA || key->type == M_PGP_PUBKEY_TYPE_ELGAMAL;
	return numbers && key->n_p != nullptr ? (size_t)BN_num_bits(key->n_p) : 0;
}

const char *M_pgp_pubkey_curve(const M_pgp_pubkey_t *key)
{
	const m::detail::curve_info *curve = key != nullptr ? curve_of(key) : nullptr;
	return curve != nullptr ? curve->name : nullptr;
}

M_time_t M_pgp_pubkey_created(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? key->created : 0;
}

M_time_t M_pgp_pubkey_expires(const M_pgp_pubkey_t *key)
{
	return key != nullptr ? key->expires : 0;
}

} // extern "C"
