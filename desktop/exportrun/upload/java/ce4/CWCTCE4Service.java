import net.quarnhaven.ce4.FileManagerFile;

// The natives through which the CE4 bridge hands its results to the program.
public class CWCTCE4Service {
    static native void fJVMSaveExceptionMessage(String message);
    static native void fJVMSaveExceptionFault(int code, String message);
    static native int fJVMWCTCE4SaveFileManagerFile(FileManagerFile file);
    static native int fJVMWCTCE4SaveResult(boolean result);
}
