import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Calendar;
import java.util.TimeZone;
import net.quarnhaven.bridge.BridgeExchange;
import net.quarnhaven.bridge.BridgeHttp;
import net.quarnhaven.ce4.FileManagerFile;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

// The CE4 bridge: command "2" copies a file into a course's file area, command "3" imports an
// uploaded content package into the course. Words: 0 the server URL, 1 the command, 2 "0",
// 3 to 5 the session (user, password, trusted mode), then the command's words. Results and
// failures go back through the natives of CWCTCE4Service; nothing is logged (the words hold the
// password).
public class net_quarnhaven_wctce4 {
    public static void main(String[] args) {
        try {
            if (args.length < 6) throw new IOException("Too few words for the CE4 bridge.");
            if (args[1].equals("2") && args.length >= 9) {
                upload(args);
            } else if (args[1].equals("3") && args.length >= 16) {
                importPackage(args);
            } else {
                throw new IOException("Unknown CE4 bridge command.");
            }
        } catch (Exception | StackOverflowError | OutOfMemoryError t) {
            Exception e = BridgeHttp.failure(t);
            int code = BridgeHttp.faultCode(e);
            if (code != -1) CWCTCE4Service.fJVMSaveExceptionFault(code, BridgeHttp.message(e));
            else CWCTCE4Service.fJVMSaveExceptionMessage(BridgeHttp.message(e));
        }
    }

    static BridgeExchange open(String[] args, String path, String contentType) throws IOException {
        BridgeExchange c = BridgeHttp.post(args[0], path, contentType);
        BridgeHttp.basicAuth(c, args[3], args[4]);
        c.header("X-WebCT-Trusted-Mode", args[5]);
        return c;
    }

    static void upload(String[] args) throws Exception {
        File file = new File(args[7]);
        long size = file.length();
        if (!file.isFile()) throw new IOException("The file to upload cannot be read.");
        BridgeExchange c = open(args, "/webct/axis/services/FileManager?path=" + BridgeHttp.encode(args[6])
            + "&replace=" + (args[8].equals("1") ? "1" : "0"), "application/octet-stream");
        // Only the file manager's record of the file confirms the upload: any other page (a sign-in
        // page of a lapsed session) means the file did not arrive.
        Element root = BridgeHttp.expect(BridgeHttp.answer(c.send(new CWCTCE4FilterInputStream(new FileInputStream(file),
            size), size, CWCTCE4Monitor::fJVMProgressCallback)), "file", "type", "the file upload");
        FileManagerFile result = new FileManagerFile();
        result.type = BridgeHttp.childText(root, "type");
        result.path = BridgeHttp.childText(root, "path");
        String modified = BridgeHttp.childText(root, "lastModified");
        if (modified != null && !modified.isEmpty()) {
            Calendar when = Calendar.getInstance(TimeZone.getTimeZone("UTC"));
            when.setTimeInMillis(Long.parseLong(modified));
            result.lastModified = when;
        }
        String length = BridgeHttp.childText(root, "contentSize");
        if (length != null && !length.isEmpty()) result.contentSize = Long.parseLong(length);
        CWCTCE4Service.fJVMWCTCE4SaveFileManagerFile(result);
    }

    static boolean hasChildElement(Element e) {
        for (Node n = e.getFirstChild(); n != null; n = n.getNextSibling()) {
            if (n instanceof Element) return true;
        }
        return false;
    }

    static void importPackage(String[] args) throws Exception {
        String[] names = {"path", "text1", "text2", "text3", "flag1", "text4", "flag2", "flag3", "flag4", "text5"};
        StringBuilder form = new StringBuilder();
        for (int i = 0; i < names.length; ++i) {
            if (i > 0) form.append('&');
            form.append(names[i]).append('=').append(BridgeHttp.encode(args[6 + i]));
        }
        byte[] body = form.toString().getBytes(StandardCharsets.UTF_8);
        BridgeExchange c = open(args, "/webct/axis/services/IMSContent", "application/x-www-form-urlencoded; charset=utf-8");
        Element root = BridgeHttp.answer(c.send(body, CWCTCE4Monitor::fJVMProgressCallback));
        CWCTCE4Monitor.report(100.0f);
        // Only the service's own import result counts; "true" anywhere else confirms nothing.
        String text = root.getTagName().equals("importResult") && !hasChildElement(root)
            ? root.getTextContent().trim() : "";
        if (!text.equals("true") && !text.equals("false")) {
            throw new IOException("The server's answer to the import is no import result.");
        }
        CWCTCE4Service.fJVMWCTCE4SaveResult(text.equals("true"));
    }
}
