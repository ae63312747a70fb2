package net.quarnhaven.bridge;

import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;

// Reads a file being sent and reports the share sent so far, from 0 to 100, at most once per
// whole percent; a non-zero answer stops the transfer.
public abstract class ProgressInputStream extends FilterInputStream {
    private final long total;
    private long done;
    private int lastPercent = -1;

    protected ProgressInputStream(InputStream in, long total) {
        super(in);
        this.total = total;
    }

    // The program's answer to a report; non-zero asks to stop.
    protected abstract int report(float percent);

    private void advance(long n) throws IOException {
        if (n <= 0) return;
        done += n;
        int percent = total > 0 ? (int) Math.min(100, done * 100 / total) : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            if (report((float) percent) != 0) {
                throw new InterruptedIOException("Cancelled.");
            }
        }
    }

    @Override
    public int read() throws IOException {
        int b = super.read();
        if (b >= 0) advance(1);
        return b;
    }

    @Override
    public int read(byte[] buffer, int offset, int length) throws IOException {
        int n = super.read(buffer, offset, length);
        advance(n);
        return n;
    }
}
