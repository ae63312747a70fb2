package net.quarnhaven.bridge;

import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;

// A file being sent: counts the bytes read from it so far. The thread that waits on the transfer
// asks the program with the share the server has taken, from 0 to 100, through report; a non-zero
// answer stops it.
public abstract class ProgressInputStream extends FilterInputStream {
    private final long total;
    private volatile long done;

    protected ProgressInputStream(InputStream in, long total) {
        super(in);
        this.total = total;
    }

    // The program's answer to a report; non-zero asks to stop.
    protected abstract int report(float percent);

    // The share of the file in taken bytes, never more than has been read from it.
    public float percent(long taken) {
        return total > 0 ? (float) Math.min(100, Math.min(done, Math.max(0, taken)) * 100 / total) : 100.0f;
    }

    @Override
    public int read() throws IOException {
        int b = super.read();
        if (b >= 0) done = done + 1;
        return b;
    }

    @Override
    public int read(byte[] buffer, int offset, int length) throws IOException {
        int n = super.read(buffer, offset, length);
        if (n > 0) done = done + n;
        return n;
    }
}
