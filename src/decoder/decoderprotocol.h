// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The wire between the program and its decoder programs, in one place: both
// sides include this header (the program through decoding/decoderwire.h
// and decoding/decodermessages.h, which wrap it in Qt types). C++17 and the C
// library only, so the raster decoder, which links no Qt, shares every
// number with the program.
//
// Server messages (program <-> decoder server, one SEQPACKET packet each):
//   "BXc1" (program to server) or "BXs1" (server to program), then the type,
//   a run's number and a value (u32 each), then, for Start only, the
//   picture's request header, and for Ended only, the picture's answer.
//   Start carries one descriptor: the picture memory. No other message
//   carries any.
// Request header: "BXq1", kind (u32), byte count (u32), where (u32): where 0,
//   the file's bytes follow on the decoder's standard input; where 1, they
//   lie in the picture memory at kFileBytesOffset.
// Answer, one of:
//   "BXa1", 0, width, height, pixel format, byte count (u32 each): the
//           pixels lie in the picture memory from offset 0, rows top down,
//           each padded to 4 bytes; nothing follows;
//   "BXa1", 1, 0, 0, 0, message length (u32), then the reader's message in
//           UTF-8.
// A decoder child writes its answer down a pipe whose other end only its
// server holds; once the child has ended (and been reaped), the server
// sends Ended with its wait status and what it wrote, at most
// kMaxEndedAnswerBytes of it (an answer is far shorter: more is as
// malformed as less). A picture decoded inside the server ends the same
// way, its answer made there. So an Ended of the raster server is the last
// anyone outside the program holds the run's memory: the server has closed
// its copy, and the child that had one is gone. The metafile server, whose
// memories are never used again, sends a child's Ended as soon as the
// child has closed its pipe after writing (with the status of a child that
// answered), since a Qt process takes a millisecond more to be taken down;
// a child that wrote nothing is told of once reaped, with its real status.
// All numbers are little-endian. Nothing may follow the payload.
//
// The picture memory: a memory file kMemoryBytes long (sparse), sealed
// against growing and shrinking, at descriptor kMemoryDescriptor in the
// decoder: the pixels from offset 0 (at most kMaxPixelBytes), the file's
// bytes from kFileBytesOffset (at most kMaxFileBytes). A reader decodes
// straight into the pixels' place while the file's bytes stay where they
// are. The program may use one memory for picture after picture, but only
// after the Ended of the one before, and only once every page of it has
// been freed (it then reads as zeros): no picture's bytes ever reach
// another's decoder.

#include "picture/picturelimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brennix::decoderprotocol {

// ---- limits and the memory's layout ----------------------------------------

// Bytes of decoded pixels at most (4 bytes a pixel at the readers' pixel
// limit), and of a picture file.
constexpr std::int64_t kMaxPixelBytes = kMaxPictureBytes;
constexpr std::int64_t kMaxFileBytes = kMaxPictureFileBytes;
// Where the file's bytes lie in the picture memory, and its whole length.
constexpr std::int64_t kFileBytesOffset = kMaxPixelBytes;
constexpr std::int64_t kMemoryBytes = kFileBytesOffset + kMaxFileBytes;
// The descriptor number a decoder finds the memory at.
constexpr int kMemoryDescriptor = 3;

// A decoder's exit code when it could not put its confinement on and so
// never decoded: to the program, a decoder that could not start.
constexpr int kDecoderNotConfined = 3;

// ---- kinds and pixel formats -------------------------------------------------

// The picture kinds as the request carries them.
enum class WireKind : std::uint32_t { Bitmap = 1, Icon = 2, Metafile = 3, Jpeg = 4, Png = 5 };
// Whether `value` is a kind the request may carry.
bool isWireKind(std::uint32_t value);

// The pixel formats as the answer carries them; each is byte for byte the Qt
// image format named beside it.
enum class WireFormat : std::uint32_t {
    Rgb32 = 1,               // QImage::Format_RGB32
    Argb32 = 2,              // QImage::Format_ARGB32
    Argb32Premultiplied = 3, // QImage::Format_ARGB32_Premultiplied
    Rgb888 = 4,              // QImage::Format_RGB888
};
bool isWireFormat(std::uint32_t value);
// Bytes a pixel takes in `format`.
int bytesPerPixel(WireFormat format);
// A row of `width` pixels, padded to 4 bytes as Qt lays rows out.
std::int64_t rowBytes(std::int64_t width, WireFormat format);

// ---- request -----------------------------------------------------------------

constexpr int kRequestHeaderBytes = 16;
using RequestHeader = std::array<char, kRequestHeaderBytes>;

struct Request {
    WireKind kind = WireKind::Bitmap;
    std::uint32_t byteCount = 0;
    bool inMemory = false;
};

RequestHeader packRequest(const Request &request);
// False when `header` is not a request: the wrong magic, an unknown kind,
// more than kMaxFileBytes, or an unknown place.
bool parseRequest(const char *header, Request *request);

// ---- answer ------------------------------------------------------------------

constexpr int kAnswerHeaderBytes = 24;
constexpr int kMaxMessageBytes = 256;
// The most of a child's answer pipe an Ended carries.
constexpr int kMaxEndedAnswerBytes = 4096;
using AnswerHeader = std::array<char, kAnswerHeaderBytes>;

// The answer header for a picture whose pixels are in the memory.
AnswerHeader packPictureAnswer(std::uint32_t width, std::uint32_t height, WireFormat format);
// The whole answer for a failure with `message` (cut to kMaxMessageBytes).
std::string packFailureAnswer(const std::string &message);

struct Answer {
    bool failed = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WireFormat format = WireFormat::Rgb32;
    std::uint32_t byteCount = 0; // pixels' bytes, or the message's length
};
// Reads an answer header strictly. A picture: a known format, a size within
// `acceptable` (the readers' limits) and a byte count that is exactly what
// the rows take. A failure: zeros where the picture's numbers go and a
// message of at most kMaxMessageBytes. False for anything else.
bool parseAnswer(const char *header, Answer *answer, bool (*acceptable)(std::int64_t, std::int64_t));

// ---- server messages -----------------------------------------------------------

enum class Type : std::uint32_t {
    // Program to server.
    Start = 1, // decode one picture in a child of its own; value unused
    Kill = 2,  // end that run's child now, if it still runs
    // Server to program.
    Ready = 3,   // the server is up; value: the ServerLayer bits it put on
    Ended = 4,   // that run's child ended; value: its wait status; then its answer
    Refused = 5, // that run got no child; value: the errno
};

// The server's own layers, as told in its Ready message.
enum ServerLayer : std::uint32_t {
    PrivateRoot = 1, // namespaces of its own, children see an empty root
};

// The servers' names (argv[0] and the process name), and the argument the
// program starts one with when it gave it user, mount, PID, IPC and network
// namespaces of its own. A process name has at most 15 characters.
constexpr char kRasterServerName[] = "brennix-decode";
constexpr char kMetafileServerName[] = "brennix-vector";
constexpr char kChildName[] = "brennix-picture";
constexpr char kPrivateNamespacesArgument[] = "private";
// The programs' file names, beside each other.
constexpr char kRasterProgram[] = "brennix-decode";
constexpr char kMetafileProgram[] = "brennix-decode-metafile";

constexpr int kMessageHeaderBytes = 16;
constexpr int kMaxPacketBytes = kMessageHeaderBytes + kMaxEndedAnswerBytes;
constexpr int kMaxDescriptors = 1;

// The most children one server runs at once; later ones wait their turn.
constexpr int kMaxChildren = 8;

struct Message {
    Type type = Type::Ready;
    std::uint32_t run = 0;
    std::uint32_t value = 0;
    RequestHeader request{}; // Start only
    std::string answer;      // Ended only: at most kMaxEndedAnswerBytes
};

// Sends `message` with up to kMaxDescriptors descriptors on `socket`, never
// raising SIGPIPE. False when it could not be sent whole, or an Ended's
// answer is longer than kMaxEndedAnswerBytes.
bool sendMessage(int socket, const Message &message, const int *fds, int fdCount, bool fromServer);

enum class Received { Message, Nothing, Closed, Malformed };

// A child's answer pipe, made by its server: the read end stays with the
// server, the write end goes to the child alone. Neither blocks: a child
// writes its short answer once into the empty pipe, and the server reads it
// once the child has ended. False, with errno, when it could not be made.
bool makeAnswerPipe(int ends[2]);
// A spare child's two channels: the socket pair its one request comes down,
// and its answer pipe (see makeAnswerPipe). False, with errno and nothing
// left open, when either could not be made.
bool makeSpareChannels(int socketPair[2], int answerPipe[2]);
// What an ended child left in its answer pipe's read end `fd`, at most
// kMaxEndedAnswerBytes, and the pipe closed. Nothing more can come: the
// child held the only write end.
std::string takeAnswer(int fd);

// Receives one message from `socket`, waiting for it only when `wait`.
// Descriptors that came with it go to `fds` (kMaxDescriptors of them, -1
// where none came; close-on-exec); any beyond that, or with a message that
// is not one, are closed. `fromServer` says which magic to expect. A Start
// must carry a request header and exactly one descriptor, an Ended no
// descriptor and at most kMaxEndedAnswerBytes of answer, any other type
// neither.
Received receiveMessage(int socket, Message *message, int *fds, bool fromServer, bool wait);

} // namespace brennix::decoderprotocol
