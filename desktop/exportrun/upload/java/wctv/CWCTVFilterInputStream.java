import java.io.InputStream;
import net.quarnhaven.bridge.ProgressInputStream;

// The Vista bridge's file transfers report their progress through this class's native.
public class CWCTVFilterInputStream extends ProgressInputStream {
    static native int fJVMProgressCallback(float progress);

    public CWCTVFilterInputStream(InputStream in, long total) {
        super(in, total);
    }

    @Override
    protected int report(float percent) {
        return fJVMProgressCallback(percent);
    }
}
