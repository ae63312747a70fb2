package net.quarnhaven.bridge;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;

// Reads the server's answer as HTTP/1.1 frames it, and refuses what it does not frame: a status
// line other than "HTTP/1.x" SP 3DIGIT [SP reason], a header line that is no "name: value",
// lengths that disagree, a transfer coding other than chunked alone, both a length and a coding.
// A folded header line (obs-fold) is joined to the line before it with a blank. Interim (1xx)
// answers before the real one are skipped, a few at most; the heads, chunk-extension runs and
// trailer have their caps, so no answer can keep the reader busy beyond them. Header and coding
// names are compared without regard to case. The rules and caps are the program's other readers'
// (platform/base/HttpFraming), and a refused answer is unreadable here as there.
final class AnswerReader {
    private static final int MAX_LINE = 8192;  // chunk-size and trailer lines
    // All heads of one answer together, interim answers included; one line may take all of it.
    private static final int MAX_HEAD = 65536;
    private static final int MAX_INTERIM = 8;
    // Blanks and extensions behind the chunk sizes of one body, and the trailer behind it.
    private static final int MAX_EXTENSIONS = 4096;
    private static final int MAX_TRAILER = 4096;

    private final InputStream in;
    private int headLeft = MAX_HEAD;

    private AnswerReader(InputStream in) {
        this.in = in;
    }

    static BridgeExchange.Answer read(InputStream in) throws IOException {
        return new AnswerReader(in).answer();
    }

    static IOException unreadable() {
        return new BridgeHttp.Unreadable();
    }

    static IOException tooLarge() {
        return new BridgeHttp.Unreadable("The server's answer is too large.");
    }

    private BridgeExchange.Answer answer() throws IOException {
        // A connection closed before any byte of an answer is a failed request, not an answer.
        in.mark(1);
        if (in.read() < 0) throw new IOException("The server closed the connection without an answer.");
        in.reset();
        for (int interim = 0;; ++interim) {
            int status = status(headLine());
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
                    for (String element : value.split(",", -1)) {
                        String coding = trim(element);
                        if (coding.isEmpty()) continue;
                        if (++codings > 1) throw unreadable();
                        if (coding.equalsIgnoreCase("chunked")) chunked = true;
                        else if (!coding.equalsIgnoreCase("identity")) throw unreadable();
                    }
                }
            }
            if (chunked && length >= 0) throw unreadable();
            if (status >= 100 && status < 200 && status != 101) {
                if (interim >= MAX_INTERIM) throw unreadable();
                continue;  // an interim answer: the real one follows
            }
            if (status == 204 || status == 304) return new BridgeExchange.Answer(status, new byte[0]);
            if (chunked) return new BridgeExchange.Answer(status, chunks());
            if (length >= 0) return new BridgeExchange.Answer(status, exactly(length));
            return new BridgeExchange.Answer(status, untilEnd());
        }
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

    // A line of a head, within what is left of the heads' cap.
    private String headLine() throws IOException {
        String text = line(headLeft);
        headLeft -= text.length() + 2;
        return text;
    }

    // A line up to its CR LF, without it; every byte counts against the cap, and a CR or LF
    // alone, or a NUL, makes it unreadable.
    private String line(int cap) throws IOException {
        StringBuilder text = new StringBuilder();
        for (;;) {
            int c = in.read();
            if (c < 0 || c == '\n' || c == 0) throw unreadable();
            if (c == '\r') {
                if (in.read() != '\n') throw unreadable();
                return text.toString();
            }
            if (text.length() + 2 >= cap) throw unreadable();
            text.append((char) c);
        }
    }

    // A body announced with its length: shorter is a broken answer, never taken as whole.
    private byte[] exactly(long length) throws IOException {
        if (length > BridgeHttp.MAX_ANSWER) throw tooLarge();
        byte[] body = new byte[(int) length];
        int done = 0;
        while (done < body.length) {
            int n = in.read(body, done, body.length - done);
            if (n < 0) throw new IOException("The server's answer ended before its announced length.");
            done += n;
        }
        return body;
    }

    private byte[] untilEnd() throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        int n;
        while ((n = in.read(buffer)) > 0) {
            if (out.size() + n > BridgeHttp.MAX_ANSWER) throw tooLarge();
            out.write(buffer, 0, n);
        }
        return out.toByteArray();
    }

    private byte[] chunks() throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        int extensionsLeft = MAX_EXTENSIONS;
        for (;;) {
            String line = line(MAX_LINE);
            int digits = 0;
            long n = 0;
            while (digits < line.length() && Character.digit(line.charAt(digits), 16) >= 0) {
                if (++digits > 15) throw unreadable();
                n = (n << 4) | Character.digit(line.charAt(digits - 1), 16);
            }
            if (digits == 0) throw unreadable();
            // Blanks, then extensions from the first ';' on.
            int k = digits;
            while (k < line.length() && (line.charAt(k) == ' ' || line.charAt(k) == '\t')) ++k;
            if (k < line.length() && line.charAt(k) != ';') throw unreadable();
            extensionsLeft -= line.length() - digits;
            if (extensionsLeft < 0) throw unreadable();
            if (n == 0) break;
            if (out.size() + n > BridgeHttp.MAX_ANSWER) throw tooLarge();
            out.write(exactly(n));
            if (!line(2).isEmpty()) throw unreadable();
        }
        // Trailer lines up to the empty one.
        int trailerLeft = MAX_TRAILER;
        for (String t = line(MAX_LINE); !t.isEmpty(); t = line(MAX_LINE)) {
            trailerLeft -= t.length() + 2;
            if (trailerLeft < 0) throw unreadable();
        }
        return out.toByteArray();
    }
}
