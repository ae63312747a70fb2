import net.quarnhaven.wctv.AssessmentSummary;
import net.quarnhaven.wctv.FileManagerItem;
import net.quarnhaven.wctv.LearningCtxtVO;
import net.quarnhaven.wctv.ModificationLog;
import net.quarnhaven.wctv.RoleVO;
import net.quarnhaven.wctv.SessionVO;

// The natives through which the Vista bridge hands its results to the program.
public class CWCTVService {
    static native void fJVMSaveExceptionMessage(String message);
    static native void fJVMSaveExceptionFault(int code, String message);
    static native int fJVMWCTVSaveLearningContextList(LearningCtxtVO[] list);
    static native int fJVMWCTVSaveSession(SessionVO session);
    static native int fJVMWCTVSaveLearningContextIDs(long[] ids);
    static native int fJVMWCTVSaveLearningContext(LearningCtxtVO context);
    static native int fJVMWCTVSaveRoles(RoleVO[] roles);
    static native int fJVMWCTVSaveTemplateIDs(long[] ids);
    static native int fJVMWCTVSaveObjectBank(String text);
    static native int fJVMWCTVSaveAssessmentSummaries(AssessmentSummary[] summaries);
    static native int fJVMWCTVSaveModificationLog(ModificationLog log);
    static native int fJVMWCTVSaveFileManagerItems(FileManagerItem[] items);
    static native int fJVMWCTVSaveFileManagerItem(FileManagerItem item);
}
