// Progress of a server-side Vista step, from 0 to 100; a non-zero answer asks to stop.
public class CWCTVMonitor {
    static native int fJVMProgressCallback(float progress);

    static void report(float progress) throws java.io.InterruptedIOException {
        if (fJVMProgressCallback(progress) != 0) {
            throw new java.io.InterruptedIOException("Cancelled.");
        }
    }
}
