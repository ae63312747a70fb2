package net.quarnhaven.bridge;

import java.io.BufferedInputStream;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.io.OutputStream;
import java.net.ConnectException;
import java.net.InetSocketAddress;
import java.net.NoRouteToHostException;
import java.net.Socket;
import java.net.SocketException;
import java.net.SocketTimeoutException;
import java.net.URL;
import java.net.UnknownHostException;
import java.nio.ByteBuffer;
import java.nio.channels.ClosedSelectorException;
import java.nio.channels.SelectionKey;
import java.nio.channels.Selector;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.BooleanSupplier;
import javax.net.ssl.SSLParameters;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.SSLSocketFactory;

// One POST to the server and its answer. The connection, the sending and the reading run on
// threads of their own while the calling thread asks the program every POLL_MS: its dialog stays
// alive whatever the server does, and a Cancel or a time-out closes the socket from the calling
// thread, which ends a connect, a write or a read at once. Time-outs: the connection must be
// made within CONNECT_TIMEOUT_MS, the server must take some bytes of the request at least every
// TRANSFER_TIMEOUT_MS, and the whole answer must arrive within READ_TIMEOUT_MS of the server
// taking the request's last byte. What the server has taken is what it acknowledged: the system
// takes megabytes into its send buffer at once, so bytes it took say nothing of the server. The
// program's native tells the bytes not acknowledged yet; without it, the bytes the system took
// count, over TLS as over a plain connection.
//
// The answer is read from the moment the request starts to go out, over TLS as over a plain
// connection: a server may refuse a request at once (401, 413) and stop reading it, and its
// verdict then ends the exchange instead of the transfer time-out. An answer that ends before the
// server has acknowledged the whole request is never a success. The connection never blocks:
// each direction waits for it on a selector of its own, a slice at a time. The sending and the
// reading never wait for each other while either holds the connection (TLS's locks around its
// records): bytes the system cannot take at once wait in a queue of the exchange's own, and the
// sending waits for room only between its writes, so that the reader's own writes (TLS alerts and
// replies) always go through.
public final class BridgeExchange {
    public static final int CONNECT_TIMEOUT_MS = Integer.getInteger("quorvel.bridge.connectTimeoutMs", 30000);
    public static final int TRANSFER_TIMEOUT_MS = Integer.getInteger("quorvel.bridge.transferTimeoutMs", 60000);
    public static final int READ_TIMEOUT_MS = Integer.getInteger("quorvel.bridge.readTimeoutMs", 300000);
    public static final int POLL_MS = 100;
    private static final int CHUNK = 16384;
    // The longest a read or a write waits on the connection before it looks again at the
    // exchange (closed, answered).
    private static final int SLICE_MS = 20;
    // How often the request's last bytes are looked for in the send buffer.
    private static final int DRAIN_WAIT_MS = 10;

    // The server cannot be reached: no such name, no route, refused, or no connection in time.
    public static final class Unreachable extends IOException {
        Unreachable() {
            super("The server cannot be reached.");
        }
    }

    // The server stopped taking the request or did not answer within its time.
    public static final class TimedOut extends IOException {
        TimedOut() {
            super("The server did not answer in time.");
        }
    }

    // The secure connection was refused: the server's certificate is not trusted, has expired,
    // names another host, or the handshake failed.
    public static final class Refused extends IOException {
        Refused(String host, Throwable cause) {
            super("The secure connection to " + host + " was refused: " + reason(cause) + ".");
        }

        private static String reason(Throwable cause) {
            for (Throwable t = cause; t != null; t = t.getCause()) {
                if (t instanceof java.security.cert.CertificateExpiredException) return "its certificate has expired";
                if (t instanceof java.security.cert.CertificateNotYetValidException) {
                    return "its certificate is not valid yet";
                }
                if (t instanceof java.security.cert.CertPathBuilderException) {
                    return "its certificate is not signed by a trusted authority";
                }
                String text = t.getMessage();
                if (text != null && (text.contains("No subject alternative") || text.contains("No name matching"))) {
                    return "its certificate is made out to another host";
                }
            }
            return BridgeHttp.message(cause instanceof Exception ? (Exception) cause : new IOException(cause));
        }
    }

    // Status, reason phrase and body of an answer that arrived whole.
    public static final class Answer {
        public final int status;
        public final String reason;
        public final byte[] body;

        Answer(int status, String reason, byte[] body) {
            this.status = status;
            this.reason = reason;
            this.body = body;
        }
    }

    // The server's whole answer came while the request was still going out: sending stops.
    private static final class Answered extends IOException {
        Answered() {
            super("The server answered before it had the whole request.");
        }
    }

    private static final int CONNECTING = 0, SENDING = 1, AWAITING = 2;

    private final String host;
    private final int port;
    private final boolean secure;
    private final StringBuilder head = new StringBuilder();
    private final Object lock = new Object();
    private Socket socket;
    private SocketChannel channel;
    private CountedOutput output;
    private Selector forReading;
    private Selector forWriting;
    private volatile boolean aborted;
    private volatile boolean closed;
    // The answer, read on a thread of its own once the request starts to go out.
    private volatile FutureTask<Answer> answering;
    // The connection's end has come in (the peer closed its side).
    private volatile boolean ended;
    private volatile int phase = CONNECTING;
    private volatile long lastActivity;
    private volatile long awaitingSince;
    // Bytes the system took from us, TLS records included; from bodyStart on they are the body's.
    private volatile long accepted;
    private volatile long bodyStart;
    // What the server had acknowledged when its answer ended, counted as accepted is; -1 until an
    // answer has ended whole.
    private volatile long acknowledgedAtAnswer = -1;
    // The most the server has been seen to take (polling thread only).
    private long taken;

    // Bytes of the connection's output the peer has not acknowledged, or -1 where that cannot be
    // told (the program's native, not registered where no program runs the bridge).
    private static native int fJVMUnsentBytes(SocketChannel channel);
    private static volatile boolean unsentKnown = true;

    BridgeExchange(URL url, String contentType) throws IOException {
        String protocol = url.getProtocol();
        if (!protocol.equals("http") && !protocol.equals("https")) throw new IOException("Not a web address.");
        if (url.getHost().isEmpty()) throw new IOException("Not a web address.");
        secure = protocol.equals("https");
        host = url.getHost();
        port = url.getPort() >= 0 ? url.getPort() : url.getDefaultPort();
        String target = url.getFile().isEmpty() ? "/" : url.getFile();
        head.append("POST ").append(target).append(" HTTP/1.1\r\n");
        header("Host", url.getPort() >= 0 ? host + ":" + port : host);
        header("Content-Type", contentType);
        header("Connection", "close");
    }

    // A request header; a line break in it would start a header of the value's choosing.
    public void header(String name, String value) throws IOException {
        if (value.indexOf('\r') >= 0 || value.indexOf('\n') >= 0) throw new IOException("A header value holds a line break.");
        head.append(name).append(": ").append(value).append("\r\n");
    }

    // Sends a small body; the program is asked with 0 (which moves no bar) while it waits.
    public Answer send(byte[] body, BridgeHttp.Progress monitor) throws Exception {
        return run(new ByteArrayInputStream(body), body.length, null, monitor);
    }

    // Sends a file's bytes; the program hears the share the server has taken while they go out.
    public Answer send(ProgressInputStream body, long length, BridgeHttp.Progress monitor) throws Exception {
        return run(body, length, body, monitor);
    }

    private Answer run(InputStream body, long length, ProgressInputStream counted, BridgeHttp.Progress monitor)
            throws Exception {
        // A Cancel given before the exchange stops it before any byte goes out, however short the
        // transfer would be: the polls below only come every POLL_MS.
        if (monitor.report(0.0f) != 0) {
            body.close();
            throw new InterruptedIOException("Cancelled.");
        }
        header("Content-Length", Long.toString(length));
        head.append("\r\n");
        final byte[] start = head.toString().getBytes(StandardCharsets.ISO_8859_1);
        FutureTask<Answer> work = new FutureTask<>(() -> exchange(start, body, length));
        Thread worker = new Thread(work, "bridge-exchange");
        worker.setDaemon(true);
        final long begun = System.nanoTime();
        worker.start();
        try {
            for (;;) {
                try {
                    return work.get(POLL_MS, TimeUnit.MILLISECONDS);
                } catch (TimeoutException e) {
                    long now = System.nanoTime();
                    if (phase == SENDING) {
                        long t = accepted - unsent();
                        if (t > taken) {
                            taken = t;
                            lastActivity = now;
                        }
                    }
                    // Once the server has taken the last byte, the whole file has gone.
                    int answer = phase == CONNECTING || counted == null ? monitor.report(0.0f)
                        : counted.report(counted.percent(phase == SENDING ? taken - bodyStart : Long.MAX_VALUE));
                    if (answer != 0) throw new InterruptedIOException("Cancelled.");
                    if (phase == CONNECTING && now - begun > ms(CONNECT_TIMEOUT_MS)) throw new Unreachable();
                    // Once the answer has come, the sending ends for it, whatever the server took.
                    if (phase == SENDING && now - lastActivity > ms(TRANSFER_TIMEOUT_MS) && !answerEnded()) {
                        throw new TimedOut();
                    }
                    if (phase == AWAITING && now - awaitingSince > ms(READ_TIMEOUT_MS)) throw new TimedOut();
                } catch (ExecutionException e) {
                    throw classify(e.getCause());
                }
            }
        } finally {
            // Whatever ended the wait, the worker must not go on talking to the server.
            if (!work.isDone()) abort();
        }
    }

    // Bytes the system took that the peer has not acknowledged; 0 where that cannot be told, so
    // that what the system took counts.
    private long unsent() {
        if (!unsentKnown) return 0;
        synchronized (lock) {
            if (channel == null || closed) return 0;
            try {
                int n = fJVMUnsentBytes(channel);
                if (n >= 0) return n;
            } catch (UnsatisfiedLinkError e) {
                // no program behind the bridge
            }
            unsentKnown = false;
            return 0;
        }
    }

    private static long ms(int milliseconds) {
        return milliseconds * 1000000L;
    }

    private Exception classify(Throwable cause) {
        if (phase == CONNECTING && (cause instanceof ConnectException || cause instanceof NoRouteToHostException
                                    || cause instanceof UnknownHostException || cause instanceof SocketTimeoutException)) {
            return new Unreachable();
        }
        if (phase == CONNECTING && secure && cause instanceof javax.net.ssl.SSLException) return new Refused(host, cause);
        if (cause instanceof SocketTimeoutException) return new TimedOut();
        if (cause instanceof Exception) return (Exception) cause;
        return new IOException(String.valueOf(cause));
    }

    // Closes the connection: TLS closes it this way once its reading failed.
    private void closeConnection() throws IOException {
        synchronized (lock) {
            closed = true;
            try {
                if (socket != null) socket.close();
            } finally {
                // A read or a write waiting on its selector stops waiting.
                closeSelectors();
            }
        }
    }

    // Closes the connection at once (a reset, not a farewell the server would have to read first).
    private void abort() {
        synchronized (lock) {
            aborted = true;
            closed = true;
            if (socket != null) {
                try {
                    socket.setSoLinger(true, 0);
                } catch (IOException ignored) {
                    // closed already
                }
                try {
                    socket.close();
                } catch (IOException ignored) {
                    // nothing more to do
                }
            }
            // A read or a write waiting on its selector stops waiting.
            closeSelectors();
        }
    }

    private void closeSelectors() {
        for (Selector selector : new Selector[] {forReading, forWriting}) {
            if (selector == null) continue;
            try {
                selector.close();
            } catch (IOException ignored) {
                // nothing more to do
            }
        }
    }

    private Answer exchange(byte[] start, InputStream body, long length) throws Exception {
        SocketChannel channel = SocketChannel.open();
        Socket plain = channel.socket();
        try (InputStream source = body) {
            synchronized (lock) {
                if (aborted) throw new InterruptedIOException("Cancelled.");
                socket = plain;
                this.channel = channel;
            }
            plain.connect(new InetSocketAddress(host, port), CONNECT_TIMEOUT_MS);
            channel.configureBlocking(false);
            synchronized (lock) {
                if (aborted) throw new InterruptedIOException("Cancelled.");
                forReading = Selector.open();
                forWriting = Selector.open();
                channel.register(forReading, SelectionKey.OP_READ);
                channel.register(forWriting, SelectionKey.OP_WRITE);
            }
            final CountedOutput output = new CountedOutput(channel, Thread.currentThread());
            this.output = output;
            InputStream in = new RawInput(channel, output);
            OutputStream out = output;
            // The handshake is part of connecting: one that stalls is a connection not made in
            // time, and a server that cannot be trusted hears nothing of the request. TLS writes
            // its records through the counted output as well.
            if (secure) {
                SSLSocket ssl = (SSLSocket) ((SSLSocketFactory) SSLSocketFactory.getDefault())
                    .createSocket(new LinkSocket(plain, in, out, this::closeConnection), host, port, true);
                SSLParameters parameters = ssl.getSSLParameters();
                parameters.setEndpointIdentificationAlgorithm("HTTPS");
                ssl.setSSLParameters(parameters);
                ssl.startHandshake();
                in = ssl.getInputStream();
                out = ssl.getOutputStream();
            }
            // Over TLS an end of the connection the server did not announce (its close_notify,
            // after which nothing more is read) is a cut.
            final InputStream answerInput = new BufferedInputStream(in);
            final BooleanSupplier cut = secure ? () -> ended : () -> false;
            FutureTask<Answer> reading = new FutureTask<>(() -> {
                Answer answer = AnswerReader.read(answerInput, cut);
                // The segments that brought the answer's end acknowledged all the server had then.
                acknowledgedAtAnswer = output.acknowledged();
                return answer;
            });
            Thread reader = new Thread(reading, "bridge-answer");
            reader.setDaemon(true);
            bodyStart = output.handed() + start.length;
            lastActivity = System.nanoTime();
            answering = reading;
            phase = SENDING;
            reader.start();
            try {
                out.write(start);
                settle();
                long sent = write(out, source, length);
                if (sent != length) throw new IOException("The file to upload changed while it was sent.");
                out.flush();
                settle();
                drain();
            } catch (IOException e) {
                return early(reading, e);
            }
            awaitingSince = System.nanoTime();
            phase = AWAITING;
            try {
                return reading.get();
            } catch (ExecutionException e) {
                throw cause(e);
            }
        } finally {
            synchronized (lock) {
                closed = true;
                plain.close();
                closeSelectors();
            }
        }
    }

    private static Exception cause(ExecutionException e) {
        Throwable cause = e.getCause();
        return cause instanceof Exception ? (Exception) cause : new IOException(String.valueOf(cause));
    }

    // The request did not go whole. The server's whole answer, where one came, is its verdict: a
    // refusal stays the refusal it is, a success is none, as the request did not arrive whole. A
    // connection that broke may still hold that answer, sent before it broke: it is awaited
    // first. An answer cut short or refused is the failure where the sending stopped for it or the
    // connection broke; otherwise the sending's own failure is.
    private Answer early(FutureTask<Answer> reading, IOException e) throws Exception {
        boolean broken = output.broken() || (closed && !aborted);
        while (broken && !reading.isDone()) {
            if (aborted) throw new InterruptedIOException("Cancelled.");
            sleep();
        }
        if (!reading.isDone()) throw e;
        Answer answer;
        try {
            answer = reading.get();
        } catch (ExecutionException x) {
            if (broken || e instanceof Answered) throw cause(x);
            throw e;
        }
        if (answer.status >= 200 && answer.status < 300) {
            throw new IOException("The server answered " + answer.status + (answer.reason.isEmpty() ? "" : " " + answer.reason)
                                  + " before it had the whole request.");
        }
        return answer;
    }

    // Whether the answer has been read to its end, whole or not.
    private boolean answerEnded() {
        FutureTask<Answer> reading = answering;
        return reading != null && reading.isDone();
    }

    // Waits a slice on the selector for the connection, unless the exchange has ended.
    private void await(Selector selector) throws IOException {
        if (closed) throw new SocketException("Socket closed");
        try {
            selector.select(SLICE_MS);
            selector.selectedKeys().clear();
        } catch (ClosedSelectorException e) {
            throw new SocketException("Socket closed");
        }
    }

    // Waits, holding none of the connection's locks, until the system has taken every byte
    // written to the connection; the sending stops once the answer has ended.
    private void settle() throws IOException {
        while (output.pump()) {
            if (answerEnded()) throw new Answered();
            await(forWriting);
        }
    }

    // Waits until the server has acknowledged the request's last byte. An answer that ended
    // before it did is an early one, whenever it came; the calling thread keeps the transfer
    // time-out meanwhile.
    private void drain() throws IOException {
        long end = output.requestEnd();
        for (;;) {
            if (answerEnded()) {
                if (acknowledgedAtAnswer >= end) return;
                throw new Answered();
            }
            if (output.acknowledged() >= end) return;
            if (closed) throw new SocketException("Socket closed");
            sleep();
        }
    }

    private static void sleep() throws IOException {
        try {
            Thread.sleep(DRAIN_WAIT_MS);
        } catch (InterruptedException e) {
            throw new InterruptedIOException("Cancelled.");
        }
    }

    private long write(OutputStream out, InputStream source, long length) throws IOException {
        byte[] buffer = new byte[CHUNK];
        long sent = 0;
        int n;
        while (sent < length && (n = source.read(buffer, 0, (int) Math.min(buffer.length, length - sent))) > 0) {
            if (answerEnded()) throw new Answered();
            out.write(buffer, 0, n);
            settle();
            sent += n;
        }
        return sent;
    }

    // The connection's input, read without blocking a slice at a time; it notes when the
    // connection's end comes in. While it waits, bytes written when the system had no room for
    // them (a handshake's, the reader's own) go on.
    private final class RawInput extends InputStream {
        private final SocketChannel channel;
        private final CountedOutput output;

        RawInput(SocketChannel channel, CountedOutput output) {
            this.channel = channel;
            this.output = output;
        }

        @Override
        public int read() throws IOException {
            byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
        }

        @Override
        public int read(byte[] bytes, int offset, int length) throws IOException {
            if (length == 0) return 0;
            ByteBuffer buffer = ByteBuffer.wrap(bytes, offset, length);
            for (;;) {
                int n = channel.read(buffer);
                if (n > 0) return n;
                if (n < 0) {
                    ended = true;
                    return -1;
                }
                try {
                    output.pump();
                } catch (IOException e) {
                    // a broken connection: the reading finds out for itself
                }
                await(forReading);
            }
        }
    }

    // The connection's output, written without blocking, counting the bytes the system takes, over
    // TLS as over a plain connection. A blocking write would only return once the server had read
    // a large share of the send buffer, so the calling thread could not tell how far the server
    // got, nor stop it. Nothing that writes here waits: what the system does not take at once
    // waits in a queue of its own, which pump hands on as room comes, so that a thread holding
    // TLS's locks never waits on the connection or on the other thread. Once the connection has
    // broken, every write fails.
    private final class CountedOutput extends OutputStream {
        private final SocketChannel channel;
        // The thread that sends the request: the request ends with the last byte it wrote.
        private final Thread sender;
        // Bytes written that the system has not taken yet, in order.
        private ByteBuffer queue = ByteBuffer.allocate(2 * CHUNK);
        private long handed;
        private long requestEnd;
        private IOException broken;

        CountedOutput(SocketChannel channel, Thread sender) {
            this.channel = channel;
            this.sender = sender;
        }

        @Override
        public void write(int b) throws IOException {
            write(new byte[] {(byte) b}, 0, 1);
        }

        @Override
        public synchronized void write(byte[] bytes, int offset, int length) throws IOException {
            failIfBroken();
            handed += length;
            if (Thread.currentThread() == sender) requestEnd = handed;
            ByteBuffer rest = ByteBuffer.wrap(bytes, offset, length);
            if (queue.position() == 0) send(rest);
            if (!rest.hasRemaining()) return;
            if (queue.remaining() < rest.remaining()) {
                ByteBuffer larger = ByteBuffer.allocate(Math.max(2 * queue.capacity(), queue.position() + rest.remaining()));
                queue.flip();
                larger.put(queue);
                queue = larger;
            }
            queue.put(rest);
        }

        // Hands the queued bytes to the system as far as it takes them now; whether some still wait.
        synchronized boolean pump() throws IOException {
            failIfBroken();
            if (queue.position() == 0) return false;
            queue.flip();
            try {
                send(queue);
            } finally {
                queue.compact();
            }
            return queue.position() > 0;
        }

        private void send(ByteBuffer bytes) throws IOException {
            try {
                while (bytes.hasRemaining()) {
                    int n = channel.write(bytes);
                    if (n <= 0) return;
                    accepted += n;
                }
            } catch (IOException e) {
                broken = e;
                throw e;
            }
        }

        private void failIfBroken() throws IOException {
            if (broken == null) return;
            SocketException e = new SocketException(broken.getMessage());
            e.initCause(broken);
            throw e;
        }

        synchronized boolean broken() {
            return broken != null;
        }

        synchronized long handed() {
            return handed;
        }

        // The bytes written up to the request's last one.
        synchronized long requestEnd() {
            return requestEnd;
        }

        // The bytes the peer has acknowledged, from the connection's first on. Read under the
        // writes' own lock, so that a byte the system has just taken counts as taken and as not
        // acknowledged yet, never as neither.
        synchronized long acknowledged() {
            return accepted - unsent();
        }
    }

    // The plain connection as TLS sees it: its own socket, with the connection's streams.
    private static final class LinkSocket extends Socket {
        private final Socket inner;
        private final InputStream in;
        private final OutputStream out;
        private final java.io.Closeable closer;

        LinkSocket(Socket inner, InputStream in, OutputStream out, java.io.Closeable closer) {
            this.inner = inner;
            this.in = in;
            this.out = out;
            this.closer = closer;
        }

        @Override
        public InputStream getInputStream() {
            return in;
        }

        @Override
        public OutputStream getOutputStream() {
            return out;
        }

        @Override
        public boolean isConnected() {
            return inner.isConnected();
        }

        @Override
        public boolean isBound() {
            return inner.isBound();
        }

        @Override
        public boolean isClosed() {
            return inner.isClosed();
        }

        @Override
        public boolean isInputShutdown() {
            return inner.isInputShutdown();
        }

        @Override
        public boolean isOutputShutdown() {
            return inner.isOutputShutdown();
        }

        @Override
        public java.net.InetAddress getInetAddress() {
            return inner.getInetAddress();
        }

        @Override
        public java.net.InetAddress getLocalAddress() {
            return inner.getLocalAddress();
        }

        @Override
        public int getPort() {
            return inner.getPort();
        }

        @Override
        public int getLocalPort() {
            return inner.getLocalPort();
        }

        @Override
        public java.net.SocketAddress getRemoteSocketAddress() {
            return inner.getRemoteSocketAddress();
        }

        @Override
        public java.net.SocketAddress getLocalSocketAddress() {
            return inner.getLocalSocketAddress();
        }

        @Override
        public void setSoTimeout(int timeout) throws java.net.SocketException {
            inner.setSoTimeout(timeout);
        }

        @Override
        public int getSoTimeout() throws java.net.SocketException {
            return inner.getSoTimeout();
        }

        @Override
        public void setTcpNoDelay(boolean on) throws java.net.SocketException {
            inner.setTcpNoDelay(on);
        }

        @Override
        public boolean getTcpNoDelay() throws java.net.SocketException {
            return inner.getTcpNoDelay();
        }

        @Override
        public void setSoLinger(boolean on, int linger) throws java.net.SocketException {
            inner.setSoLinger(on, linger);
        }

        @Override
        public int getSoLinger() throws java.net.SocketException {
            return inner.getSoLinger();
        }

        @Override
        public void shutdownInput() throws IOException {
            inner.shutdownInput();
        }

        @Override
        public void shutdownOutput() throws IOException {
            inner.shutdownOutput();
        }

        // Through the exchange, which then knows the connection is closed.
        @Override
        public void close() throws IOException {
            closer.close();
        }
    }
}
