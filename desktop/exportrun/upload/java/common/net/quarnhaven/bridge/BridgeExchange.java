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
import java.net.SocketTimeoutException;
import java.net.URL;
import java.net.UnknownHostException;
import java.nio.ByteBuffer;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import javax.net.ssl.SSLParameters;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.SSLSocketFactory;

// One POST to the server and its answer. The connection, the sending and the reading run on a
// thread of their own while the calling thread asks the program every POLL_MS: its dialog stays
// alive whatever the server does, and a Cancel or a time-out closes the socket from the calling
// thread, which ends a connect, a write or a read at once. Time-outs: the connection must be
// made within CONNECT_TIMEOUT_MS, the server must take some bytes of the request at least every
// TRANSFER_TIMEOUT_MS, and the whole answer must arrive within READ_TIMEOUT_MS of the server
// taking the request's last byte. What the server has taken is what it acknowledged: the system
// takes megabytes into its send buffer at once, so bytes it took say nothing of the server. The
// program's native tells the bytes not acknowledged yet; without it, the bytes the system took
// count, over TLS as over a plain connection.
public final class BridgeExchange {
    public static final int CONNECT_TIMEOUT_MS = Integer.getInteger("quorvel.bridge.connectTimeoutMs", 30000);
    public static final int TRANSFER_TIMEOUT_MS = Integer.getInteger("quorvel.bridge.transferTimeoutMs", 60000);
    public static final int READ_TIMEOUT_MS = Integer.getInteger("quorvel.bridge.readTimeoutMs", 300000);
    public static final int POLL_MS = 100;
    private static final int CHUNK = 16384;
    // How long a write waits before it looks again for room in a full send buffer.
    private static final int ROOM_WAIT_MS = 5;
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

    // Status and body of an answer that arrived whole.
    public static final class Answer {
        public final int status;
        public final byte[] body;

        Answer(int status, byte[] body) {
            this.status = status;
            this.body = body;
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
    private boolean aborted;
    private boolean closed;
    private volatile int phase = CONNECTING;
    private volatile long lastActivity;
    private volatile long awaitingSince;
    // Bytes the system took from us, TLS records included; from bodyStart on they are the body's.
    private volatile long accepted;
    private volatile long bodyStart;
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
                    if (phase == SENDING && now - lastActivity > ms(TRANSFER_TIMEOUT_MS)) throw new TimedOut();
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
        }
    }

    private Answer exchange(byte[] start, InputStream body, long length) throws IOException {
        SocketChannel channel = SocketChannel.open();
        Socket plain = channel.socket();
        try (InputStream source = body) {
            synchronized (lock) {
                if (aborted) throw new InterruptedIOException("Cancelled.");
                socket = plain;
                this.channel = channel;
            }
            // A backstop for each blocking read; the calling thread keeps the real deadlines.
            plain.setSoTimeout(READ_TIMEOUT_MS);
            plain.connect(new InetSocketAddress(host, port), CONNECT_TIMEOUT_MS);
            Socket s = plain;
            OutputStream out = new CountedOutput(channel);
            // The handshake is part of connecting: one that stalls is a connection not made in
            // time, and a server that cannot be trusted hears nothing of the request. TLS writes
            // its records through the counted output as well.
            if (secure) {
                SSLSocket ssl = (SSLSocket) ((SSLSocketFactory) SSLSocketFactory.getDefault())
                    .createSocket(new CountedSocket(channel), host, port, true);
                SSLParameters parameters = ssl.getSSLParameters();
                parameters.setEndpointIdentificationAlgorithm("HTTPS");
                ssl.setSSLParameters(parameters);
                ssl.startHandshake();
                s = ssl;
                out = ssl.getOutputStream();
            }
            bodyStart = accepted + start.length;
            lastActivity = System.nanoTime();
            phase = SENDING;
            out.write(start);
            long sent = write(out, source, length);
            if (sent != length) throw new IOException("The file to upload changed while it was sent.");
            out.flush();
            drain(plain);
            awaitingSince = System.nanoTime();
            phase = AWAITING;
            return AnswerReader.read(new BufferedInputStream(s.getInputStream()));
        } finally {
            synchronized (lock) {
                closed = true;
                plain.close();
            }
        }
    }

    // Waits until the server has taken the request's last byte, or (on a plain connection) has
    // begun to answer sooner; the calling thread keeps the transfer time-out meanwhile. Over TLS
    // bytes to read may be the handshake's tickets, so only the server's taking counts there.
    private void drain(Socket plain) throws IOException {
        InputStream in = secure ? null : plain.getInputStream();
        while (unsent() > 0 && (in == null || in.available() == 0)) {
            try {
                Thread.sleep(DRAIN_WAIT_MS);
            } catch (InterruptedException e) {
                throw new InterruptedIOException("Cancelled.");
            }
        }
    }

    private static long write(OutputStream out, InputStream source, long length) throws IOException {
        byte[] buffer = new byte[CHUNK];
        long sent = 0;
        int n;
        while (sent < length && (n = source.read(buffer, 0, (int) Math.min(buffer.length, length - sent))) > 0) {
            out.write(buffer, 0, n);
            sent += n;
        }
        return sent;
    }

    // The connection's output, written without blocking, counting the bytes the system takes, over
    // TLS as over a plain connection. A blocking write would only return once the server had read
    // a large share of the send buffer, so the calling thread could not tell how far the server
    // got, nor stop it. With no room, it looks again shortly.
    private final class CountedOutput extends OutputStream {
        private final SocketChannel channel;

        CountedOutput(SocketChannel channel) {
            this.channel = channel;
        }

        @Override
        public void write(int b) throws IOException {
            write(new byte[] {(byte) b}, 0, 1);
        }

        @Override
        public void write(byte[] bytes, int offset, int length) throws IOException {
            ByteBuffer buffer = ByteBuffer.wrap(bytes, offset, length);
            // Reads (the handshake's, the answer's) block: only the writes do not.
            channel.configureBlocking(false);
            try {
                while (buffer.hasRemaining()) {
                    int n = channel.write(buffer);
                    if (n > 0) {
                        accepted += n;
                    } else {
                        try {
                            Thread.sleep(ROOM_WAIT_MS);
                        } catch (InterruptedException e) {
                            throw new InterruptedIOException("Cancelled.");
                        }
                    }
                }
            } finally {
                channel.configureBlocking(true);
            }
        }
    }

    // The plain connection as TLS sees it: its own socket, with the counted output.
    private final class CountedSocket extends Socket {
        private final SocketChannel channel;
        private final Socket inner;

        CountedSocket(SocketChannel channel) {
            this.channel = channel;
            this.inner = channel.socket();
        }

        @Override
        public InputStream getInputStream() throws IOException {
            return inner.getInputStream();
        }

        @Override
        public OutputStream getOutputStream() {
            return new CountedOutput(channel);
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

        @Override
        public void close() throws IOException {
            inner.close();
        }
    }
}
