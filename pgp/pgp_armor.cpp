/* The ASCII armour of a key file: locating its public key blocks, decoding
 * their Base64 and checking their CRC-24.
 *
 * References: RFC 4880 section 6 (ASCII armour and its CRC-24). */
#include <cstdint>
#include <string_view>

#include "core/m_parser.h"
#include "formats/m_bincodec.h"
#include "pgp/pgp_pubkey_int.h"

namespace m::detail {

namespace {

constexpr std::string_view kArmorPubkeyHeader = "BEGIN PGP PUBLIC KEY BLOCK";

constexpr const char *kMsgCrc = "ascii-armored data fails its CRC-24 checksum";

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

} // namespace

/* True when every byte may appear in armoured text: tab, line feed, carriage
 * return or printable ASCII. Anything else marks raw packets. */
bool pgp_is_armor_text(const unsigned char *data, size_t len) noexcept
{
	for (size_t i = 0; i < len; i++) {
		const unsigned char c = data[i];
		if (c != '\t' && c != '\n' && c != '\r' && (c < 32 || c > 126))
			return false;
	}
	return true;
}

/* Decodes the armoured public key blocks into a new parser, or fails with a
 * message. Blocks after the first continue its packets: gpg writes a
 * revocation certificate as a block of its own, and `cat key.asc
 * revoke.asc` is how one is handed on. A second key among them is refused
 * once the packets are framed. */
M_parser_t *pgp_parser_from_armor(const unsigned char *data, size_t data_len, char *error, size_t error_len) noexcept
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

} // namespace m::detail
