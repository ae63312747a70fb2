import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.lang.reflect.Array;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.List;
import java.util.TimeZone;
import net.quarnhaven.bridge.BridgeExchange;
import net.quarnhaven.bridge.BridgeHttp;
import net.quarnhaven.wctv.AssessmentSummary;
import net.quarnhaven.wctv.FileManagerItem;
import net.quarnhaven.wctv.LearningCtxtVO;
import net.quarnhaven.wctv.ModificationLog;
import net.quarnhaven.wctv.RoleVO;
import net.quarnhaven.wctv.SessionVO;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

// The Vista bridge: one command per run (words: 0 the service URL, 1 the command number, 2 "0",
// then its arguments). Command 101 logs in and the session is kept for the commands that follow
// until 102. Results go back through the natives of CWCTVService; nothing is logged (the words
// of 101 hold the password).
public class net_quarnhaven_wctv {
    static final String CONTEXT = "/webct/axis/Context";
    static final String ASSESSMENT = "/webct/axis/ImsQuestionAndTestService";
    static final String FILES = "/webct/axis/FileManager";
    static final String FORM = "application/x-www-form-urlencoded; charset=utf-8";

    // The most records a command hands back, and the most entries of a modification log: the
    // native side takes no more, so no more are built.
    static final int MAX_RECORDS = 256;
    static final int MAX_LOG_ENTRIES = 512;

    static String session;

    public static void main(String[] args) {
        try {
            if (args.length < 3) throw new IOException("Too few words for the Vista bridge.");
            run(Integer.parseInt(args[1]), args);
        } catch (Exception | StackOverflowError | OutOfMemoryError t) {
            Exception e = BridgeHttp.failure(t);
            int code = BridgeHttp.faultCode(e);
            if (code != -1) CWCTVService.fJVMSaveExceptionFault(code, BridgeHttp.message(e));
            else CWCTVService.fJVMSaveExceptionMessage(BridgeHttp.message(e));
        }
    }

    static void need(String[] args, int count) throws IOException {
        if (args.length < count) throw new IOException("Too few words for the Vista command.");
    }

    static void run(int command, String[] args) throws Exception {
        switch (command) {
            case 100:
                CWCTVService.fJVMWCTVSaveLearningContextList(list(BridgeHttp.expectList(call(args, CONTEXT, "institutions"), "list", "lc", "the institution list"),
                    LearningCtxtVO.class));
                break;
            case 101: {
                need(args, 6);
                session = null;
                Element root = call(args, CONTEXT, "login", "glcID", args[3], "user", args[4], "password", args[5]);
                // Only a session record with its id is a session; any other page is refused.
                String id = root.getTagName().equals("session") ? BridgeHttp.childText(root, "uniqueID") : null;
                if (id == null || id.isEmpty()) throw new IOException("The server's answer to the login is no session.");
                SessionVO vo = read(root, SessionVO.class);
                session = vo.uniqueID;
                CWCTVService.fJVMWCTVSaveSession(vo);
                break;
            }
            case 102:
                call(args, CONTEXT, "logout");
                session = null;
                break;
            case 103:
                CWCTVService.fJVMWCTVSaveLearningContextIDs(ids(BridgeHttp.expectList(call(args, CONTEXT, "learningContextIds"), "ids", "id",
                    "the course list")));
                break;
            case 104:
                need(args, 4);
                CWCTVService.fJVMWCTVSaveLearningContext(read(BridgeHttp.expect(call(args, CONTEXT, "learningContext", "lcID",
                    args[3]), "lc", null, "the course"), LearningCtxtVO.class));
                break;
            case 105:
                need(args, 4);
                CWCTVService.fJVMWCTVSaveRoles(list(BridgeHttp.expectList(call(args, CONTEXT, "roles", "lcID", args[3]), "list", "role",
                    "the role list"), RoleVO.class));
                break;
            case 106:
                need(args, 4);
                CWCTVService.fJVMWCTVSaveTemplateIDs(ids(BridgeHttp.expectList(call(args, ASSESSMENT, "templateIds", "lcID", args[3]), "ids",
                    "id", "the template list")));
                break;
            case 200:
                need(args, 6);
                CWCTVService.fJVMWCTVSaveObjectBank(BridgeHttp.expectText(call(args, ASSESSMENT, "objectBank", "lcID",
                    args[3], "templateID", args[4], "flag", args[5]), "objectBank", "the object bank").getTextContent());
                break;
            case 201:
                need(args, 5);
                CWCTVService.fJVMWCTVSaveAssessmentSummaries(list(BridgeHttp.expectList(call(args, ASSESSMENT,
                    "assessmentSummaries", "lcID", args[3], "templateID", args[4]), "list", "summary",
                    "the assessment list"), AssessmentSummary.class));
                break;
            case 202:
                need(args, 6);
                CWCTVService.fJVMWCTVSaveModificationLog(read(BridgeHttp.expect(call(args, ASSESSMENT, "uploadQuestion",
                    "lcID", args[3], "templateID", args[4], "xml", args[5]), "log", null, "the question upload"),
                    ModificationLog.class));
                break;
            case 300:
                CWCTVService.fJVMWCTVSaveFileManagerItems(list(BridgeHttp.expectList(call(args, FILES, "list"), "list", "item",
                    "the file list"), FileManagerItem.class));
                break;
            case 301:
                need(args, 4);
                CWCTVService.fJVMWCTVSaveFileManagerItem(read(BridgeHttp.expect(call(args, FILES, "createFolder",
                    "path", args[3]), "item", "id", "the new folder"), FileManagerItem.class));
                break;
            case 302:
                need(args, 8);
                CWCTVService.fJVMWCTVSaveFileManagerItem(read(BridgeHttp.expect(upload(args), "item", "id",
                    "the file upload"), FileManagerItem.class));
                break;
            default:
                throw new IOException("Unknown Vista bridge command.");
        }
    }

    static BridgeExchange open(String[] args, String path, String contentType) throws IOException {
        BridgeExchange c = BridgeHttp.post(args[0], path, contentType);
        if (session != null) c.header("X-Vista-Session", session);
        return c;
    }

    // A call of the service: the operation and its named values as a form.
    // Every exchange asks the program first, so that a Cancel stops the command before it reaches
    // the server.
    static Element call(String[] args, String path, String operation, String... pairs) throws Exception {
        StringBuilder form = new StringBuilder("op=").append(operation);
        for (int i = 0; i + 1 < pairs.length; i += 2) {
            form.append('&').append(pairs[i]).append('=').append(BridgeHttp.encode(pairs[i + 1]));
        }
        byte[] body = form.toString().getBytes(StandardCharsets.UTF_8);
        return BridgeHttp.answer(open(args, path, FORM).send(body, CWCTVMonitor::fJVMProgressCallback));
    }

    static Element upload(String[] args) throws Exception {
        File file = new File(args[5]);
        if (!file.isFile()) throw new IOException("The file to upload cannot be read.");
        long size = file.length();
        String query = "?op=upload&path=" + BridgeHttp.encode(args[3]) + "&text=" + BridgeHttp.encode(args[4])
            + "&flag1=" + BridgeHttp.encode(args[6]) + "&flag2=" + BridgeHttp.encode(args[7]);
        BridgeExchange c = open(args, FILES + query, "application/octet-stream");
        return BridgeHttp.answer(c.send(new CWCTVFilterInputStream(new FileInputStream(file), size), size,
            CWCTVMonitor::fJVMProgressCallback));
    }

    // The first max child elements.
    static List<Element> children(Element parent, int max) {
        List<Element> out = new ArrayList<>();
        for (Node n = parent.getFirstChild(); n != null && out.size() < max; n = n.getNextSibling()) {
            if (n instanceof Element) out.add((Element) n);
        }
        return out;
    }

    static long[] ids(Element root) {
        List<Element> items = children(root, MAX_RECORDS);
        long[] out = new long[items.size()];
        for (int i = 0; i < out.length; ++i) out[i] = Long.parseLong(items.get(i).getTextContent().trim());
        return out;
    }

    @SuppressWarnings("unchecked")
    static <T> T[] list(Element root, Class<T> type) throws Exception {
        return list(root, type, MAX_RECORDS);
    }

    @SuppressWarnings("unchecked")
    static <T> T[] list(Element root, Class<T> type, int max) throws Exception {
        List<Element> items = children(root, max);
        T[] out = (T[]) Array.newInstance(type, items.size());
        for (int i = 0; i < out.length; ++i) out[i] = read(items.get(i), type);
        return out;
    }

    // A value object from an element whose children are named after its fields; a child marked
    // nil="true" or a missing one leaves the field empty.
    static <T> T read(Element e, Class<T> type) throws Exception {
        if (e == null || "true".equals(e.getAttribute("nil"))) return null;
        T object = type.getDeclaredConstructor().newInstance();
        for (Field f : type.getFields()) {
            if (Modifier.isStatic(f.getModifiers())) continue;
            Element c = BridgeHttp.child(e, f.getName());
            if (c == null || "true".equals(c.getAttribute("nil"))) continue;
            String text = c.getTextContent().trim();
            Class<?> t = f.getType();
            if (t == String.class) f.set(object, c.getTextContent());
            else if (t == long.class) f.setLong(object, Long.parseLong(text));
            else if (t == int.class) f.setInt(object, Integer.parseInt(text));
            else if (t == float.class) f.setFloat(object, Float.parseFloat(text));
            else if (t == boolean.class) f.setBoolean(object, text.equals("true") || text.equals("1"));
            else if (t == Calendar.class) {
                Calendar when = Calendar.getInstance(TimeZone.getTimeZone("UTC"));
                when.setTimeInMillis(Long.parseLong(text));
                f.set(object, when);
            } else if (t.isArray()) f.set(object, list(c, t.getComponentType(), MAX_LOG_ENTRIES));
            else f.set(object, read(c, t));
        }
        return object;
    }
}
