import java.io.InputStream;
import net.quarnhaven.bridge.ProgressInputStream;

// The CE4 bridge's file transfers report their progress through this class's native.
public class CWCTCE4FilterInputStream extends ProgressInputStream {
    static native int fJVMProgressCallback(float progress);

    public CWCTCE4FilterInputStream(InputStream in, long total) {
        super(in, total);
    }

    @Override
    protected int report(float percent) {
        return fJVMProgressCallback(percent);
    }
}
