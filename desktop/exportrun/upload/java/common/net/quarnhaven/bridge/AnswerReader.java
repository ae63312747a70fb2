package net.quarnhaven.bridge;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.function.BooleanSupplier;

// Reads the server's answer as HTTP/1.1 frames it, and refuses what it does not frame: a status
// line other than "HTTP/1.x" SP 3DIGIT [SP reason], a header line that is no "name: value",
// lengths that disagree, a transfer coding other than chunked alone, both a length and a coding.
// A folded header line (obs-fold) is joined to the line before it with a blank. Interim (1xx)
// answers before the real one are skipped, a few at most; the heads, chunk-extension runs and
// trailer have their caps, and the body's bytes as they travel (chunk framing and trailer too)
// have the caller's. Header and coding names are compared without regard to case.
//
// This is the program's other reader (platform/base/HttpFraming, AnswerReader) byte for byte:
// the same rules, caps, counts and order of checks, so that both clients give one verdict on an
// answer however its bytes are split. An answer the connection ends before it is whole is cut
// (a failed request) wherever it ends; only a body without length or chunks ends with it, and
// over TLS only where the server closed the session (an end without its close_notify may be
// anyone's cut).
final class AnswerReader {
    // All heads of one answer together, interim answers included, every line end and the empty
    // line that ends each head counted; one line may take all of it.
    private static final int MAX_HEAD = 65536;
    private static final int MAX_INTERIM = 8;
    // Blanks and extensions behind the chunk sizes of one body.
    private static final int MAX_EXTENSIONS = 4096;
    // The trailer, its line ends and its empty line counted.
    private static final int MAX_TRAILER = 4096;

    // The connection ended before the answer did.
    static final class Cut extends IOException {
        Cut() {
            super("The server's answer ended before it was whole.");
        }
    }

    private final InputStream in;
    private final long cap;
    private final BooleanSupplier cutAtEnd;
    private int headBytes;
    private long travelled;  // bytes of the body so far

    private AnswerReader(InputStream in, long cap, BooleanSupplier cutAtEnd) {
        this.in = in;
        this.cap = cap;
        this.cutAtEnd = cutAtEnd;
    }

    // cutAtEnd: asked when the stream ends, whether that end is a cut rather than the server's.
    static BridgeExchange.Answer read(InputStream in, BooleanSupplier cutAtEnd) throws IOException {
        return new AnswerReader(in, BridgeHttp.MAX_ANSWER, cutAtEnd).answer();
    }

    static IOException unreadable() {
        return new BridgeHttp.Unreadable();
    }

    static IOException tooLarge() {
        return new BridgeHttp.Unreadable("The server's answer is too large.");
    }

    private BridgeExchange.Answer answer() throws IOException {
        for (int interim = 0;;) {
            String statusLine = headLine();
            int status = status(statusLine);
            // A status line beyond the interim answers' count is refused as it comes.
            if (isInterim(status) && ++interim > MAX_INTERIM) throw unreadable();
            long length = -1;
            int codings = 0;
            boolean chunked = false;
            // Each header once the lines folded into it have come.
            String next = headLine();
            if (!next.isEmpty() && isBlank(next.charAt(0))) throw unreadable();  // a fold before any header
            while (!next.isEmpty()) {
                StringBuilder joined = new StringBuilder(next);
                for (next = headLine(); !next.isEmpty() && isBlank(next.charAt(0)); next = headLine()) {
                    joined.append(' ').append(trim(next));
                }
                String h = joined.toString();
                int colon = h.indexOf(':');
                if (colon <= 0) throw unreadable();
                String name = h.substring(0, colon);
                for (int i = 0; i < name.length(); ++i) {
                    if (!isTokenChar(name.charAt(i))) throw unreadable();
                }
                String value = trim(h.substring(colon + 1));
                if (name.equalsIgnoreCase("content-length")) {
                    boolean any = false;
                    for (String element : value.split(",", -1)) {
                        if (trim(element).isEmpty()) continue;
                        long n = decimal(trim(element));
                        if (length >= 0 && n != length) throw unreadable();
                        length = n;
                        any = true;
                    }
                    if (!any) throw unreadable();
                } else if (name.equalsIgnoreCase("transfer-encoding")) {
                    boolean any = false;
                    for (String element : value.split(",", -1)) {
                        String coding = trim(element);
                        if (coding.isEmpty()) continue;
                        any = true;
                        if (++codings > 1) throw unreadable();
                        if (coding.equalsIgnoreCase("chunked")) chunked = true;
                        else if (!coding.equalsIgnoreCase("identity")) throw unreadable();
                    }
                    if (!any) throw unreadable();
                }
            }
            if (chunked && length >= 0) throw unreadable();
            if (isInterim(status)) continue;  // the real answer follows
            String reason = reason(statusLine);
            if (status == 204 || status == 304) return new BridgeExchange.Answer(status, reason, new byte[0]);
            if (chunked) return new BridgeExchange.Answer(status, reason, chunks());
            if (length >= 0) {
                if (length > cap) throw tooLarge();
                return new BridgeExchange.Answer(status, reason, exactly((int) length));
            }
            return new BridgeExchange.Answer(status, reason, untilEnd());
        }
    }

    private static boolean isInterim(int status) {
        return status >= 100 && status < 200 && status != 101;
    }

    // "HTTP/1." DIGIT SP 3DIGIT [SP reason], the reason of blanks and visible characters and perhaps
    // empty; servers that send no reason often leave out its blank too.
    private static int status(String line) throws IOException {
        if (line.length() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line.charAt(7)) || line.charAt(8) != ' '
            || !isDigit(line.charAt(9)) || !isDigit(line.charAt(10)) || !isDigit(line.charAt(11))
            || (line.length() > 12 && line.charAt(12) != ' ')) {
            throw unreadable();
        }
        for (int i = 12; i < line.length(); ++i) {
            char c = line.charAt(i);
            if ((c < 0x20 && c != '\t') || c == 0x7F) throw unreadable();
        }
        return Integer.parseInt(line.substring(9, 12));
    }

    // The reason phrase of a status line, as far as it can be shown: visible ASCII and blanks, at
    // most 100 characters.
    private static String reason(String line) {
        StringBuilder text = new StringBuilder();
        for (int i = 12; i < line.length() && text.length() < 100; ++i) {
            char c = line.charAt(i);
            text.append(c >= 0x20 && c < 0x7F ? c : ' ');
        }
        return trim(text.toString());
    }

    private static long decimal(String text) throws IOException {
        if (text.isEmpty() || text.length() > 18) throw unreadable();
        long n = 0;
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (!isDigit(c)) throw unreadable();
            n = n * 10 + (c - '0');
        }
        return n;
    }

    private static boolean isBlank(char c) {
        return c == ' ' || c == '\t';
    }

    private static boolean isDigit(char c) {
        return c >= '0' && c <= '9';
    }

    private static boolean isTokenChar(char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || "!#$%&'*+-.^_`|~".indexOf(c) >= 0;
    }

    private static String trim(String text) {
        int from = 0, to = text.length();
        while (from < to && (text.charAt(from) == ' ' || text.charAt(from) == '\t')) ++from;
        while (to > from && (text.charAt(to - 1) == ' ' || text.charAt(to - 1) == '\t')) --to;
        return text.substring(from, to);
    }

    // A line of a head up to its CR LF, without it. Every byte counts against the heads' cap
    // before it is looked at; a CR without LF, an LF alone or a NUL makes the answer unreadable.
    private String headLine() throws IOException {
        StringBuilder text = new StringBuilder();
        boolean cr = false;
        for (;;) {
            int c = in.read();
            if (c < 0) throw new Cut();
            if (++headBytes > MAX_HEAD) throw unreadable();
            if (cr) {
                if (c != '\n') throw unreadable();
                return text.toString();
            }
            if (c == '\r') cr = true;
            else if (c == '\n' || c == 0) throw unreadable();
            else text.append((char) c);
        }
    }

    // The next byte of the body; the cap holds for every byte as it travels.
    private int next() throws IOException {
        int c = in.read();
        if (c < 0) throw new Cut();
        if (++travelled > cap) throw tooLarge();
        return c;
    }

    // A body announced with its length (within the cap): shorter is a cut answer.
    private byte[] exactly(int length) throws IOException {
        byte[] body = new byte[length];
        int done = 0;
        while (done < body.length) {
            int n = in.read(body, done, body.length - done);
            if (n < 0) throw new Cut();
            done += n;
        }
        travelled += length;
        return body;
    }

    private byte[] untilEnd() throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        int n;
        while ((n = in.read(buffer)) > 0) {
            travelled += n;
            if (travelled > cap) throw tooLarge();
            out.write(buffer, 0, n);
        }
        if (cutAtEnd.getAsBoolean()) throw new Cut();
        return out.toByteArray();
    }

    private byte[] chunks() throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        int extensions = 0;
        for (;;) {
            // The size's hex digits, then blanks, then extensions from the first ';' on, to CR LF.
            int c = next();
            int digits = 0;
            long n = 0;
            for (; Character.digit(c, 16) >= 0; c = next()) {
                if (++digits > 15) throw unreadable();
                n = (n << 4) | Character.digit(c, 16);
            }
            if (digits == 0) throw unreadable();
            boolean extended = false;
            for (; c != '\r'; c = next()) {
                if (c == ';') extended = true;
                if (c == '\n' || c == 0 || (!extended && c != ' ' && c != '\t') || ++extensions > MAX_EXTENSIONS) {
                    throw unreadable();
                }
            }
            if (next() != '\n') throw unreadable();
            if (n == 0) break;
            // A chunk that announces more than the cap leaves is refused as it is announced.
            if (travelled + n > cap) throw tooLarge();
            out.write(exactly((int) n));
            if (next() != '\r' || next() != '\n') throw unreadable();
        }
        // Trailer lines up to the empty one, every byte counted.
        int trailer = 0;
        for (boolean lineStart = true;;) {
            int c = next();
            if (++trailer > MAX_TRAILER || c == '\n' || c == 0) throw unreadable();
            if (c == '\r') {
                c = next();
                if (++trailer > MAX_TRAILER || c != '\n') throw unreadable();
                if (lineStart) break;
                lineStart = true;
            } else {
                lineStart = false;
            }
        }
        return out.toByteArray();
    }
}
