package net.quarnhaven.bridge;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.net.URL;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.util.Base64;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

// What both bridge classes need of HTTP and XML: a POST to the server (web addresses only, no
// redirects, bounded and cancellable waits: BridgeExchange), answers read with a size cap and
// parsed without document types, and the server's fault text turned into an exception. Nothing
// here logs.
public final class BridgeHttp {
    public static final int MAX_ANSWER = 16 << 20;
    // The fault codes the program reads as a time-out and as a server it cannot reach.
    public static final int FAULT_TRANSPORT = -65794;
    public static final int FAULT_TIMEOUT = -65796;
    // The fault code of an answer that arrived but cannot be read.
    public static final int FAULT_PARSE = -65795;
    // Real answers nest a dozen levels; a deeper one is refused as it is parsed, so that no walk
    // of it runs out of stack.
    static final int MAX_DEPTH = 64;

    // The server's answer arrived but cannot be read: not XML, or deeper than any real answer.
    public static final class Unreadable extends IOException {
        public Unreadable() {
            super("The server's answer could not be read.");
        }

        public Unreadable(String message) {
            super(message);
        }
    }

    // The program's answer to a progress report; non-zero asks to stop.
    public interface Progress {
        int report(float percent);
    }

    private BridgeHttp() {}

    public static BridgeExchange post(String base, String path, String contentType) throws IOException {
        return new BridgeExchange(new URL(base + path), contentType);
    }

    public static void basicAuth(BridgeExchange c, String user, String password) throws IOException {
        String credentials = user + ":" + password;
        c.header("Authorization",
            "Basic " + Base64.getEncoder().encodeToString(credentials.getBytes(StandardCharsets.UTF_8)));
    }

    public static String encode(String text) {
        return URLEncoder.encode(text, StandardCharsets.UTF_8);
    }

    // The answer's root element; a failed request becomes an exception with the server's fault text.
    public static Element answer(BridgeExchange.Answer a) throws Exception {
        int status = a.status;
        Element root = null;
        try {
            root = parse(a.body);
        } catch (Exception e) {
            if (status == 200) throw new Unreadable();
        }
        if (status != 200 || root == null || root.getTagName().equals("fault")) {
            String text = root != null ? childText(root, "faultstring") : null;
            if (text == null || text.isEmpty()) {
                text = "The server answered " + status + (a.reason.isEmpty() ? "" : " " + a.reason) + ".";
            }
            throw new IOException(text);
        }
        return root;
    }

    // The fault code under which the program hears of a failure: a time-out, a server that
    // cannot be reached and an answer that cannot be read have their own, everything else is -1.
    public static int faultCode(Exception e) {
        if (e instanceof BridgeExchange.TimedOut) return FAULT_TIMEOUT;
        if (e instanceof BridgeExchange.Unreachable || e instanceof BridgeExchange.Refused) return FAULT_TRANSPORT;
        if (e instanceof Unreadable) return FAULT_PARSE;
        return -1;
    }

    // What a bridge reports of a failure that ends a command: an exception as its fault code and
    // message; an answer too deep to walk as an unreadable answer and a heap too small for the
    // answer as a failed request, both without a stack trace.
    public static Exception failure(Throwable t) {
        if (t instanceof StackOverflowError) return new Unreadable();
        if (t instanceof OutOfMemoryError) return new IOException("There is not enough memory for the server's answer.");
        if (t instanceof Exception) return (Exception) t;
        return new IOException(String.valueOf(t));
    }

    // The answer when it is the record the command expects: a root element of that name with a
    // non-empty child of the given name (when one is given); any other answer is refused, however
    // well-formed.
    public static Element expect(Element root, String tag, String child, String what) throws IOException {
        String text = child == null ? "" : childText(root, child);
        if (!root.getTagName().equals(tag) || text == null || (child != null && text.isEmpty())) {
            throw new IOException("The server's answer to " + what + " is no " + tag + " record.");
        }
        return root;
    }

    // A list the command expects: a root element of that name whose child elements all have the
    // entry's name (none at all is an empty list). A sign-in page or any other record is refused.
    public static Element expectList(Element root, String tag, String entry, String what) throws IOException {
        boolean ok = root.getTagName().equals(tag);
        for (Node n = root.getFirstChild(); ok && n != null; n = n.getNextSibling()) {
            if (n instanceof Element && !((Element) n).getTagName().equals(entry)) ok = false;
        }
        if (!ok) throw new IOException("The server's answer to " + what + " is no list of " + entry + " records.");
        return root;
    }

    // A record of text only, such as the object bank.
    public static Element expectText(Element root, String tag, String what) throws IOException {
        for (Node n = root.getFirstChild(); n != null; n = n.getNextSibling()) {
            if (n instanceof Element) throw new IOException("The server's answer to " + what + " is no " + tag + ".");
        }
        return expect(root, tag, null, what);
    }

    public static Element parse(byte[] body) throws Exception {
        DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
        f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
        f.setXIncludeAware(false);
        f.setExpandEntityReferences(false);
        try {
            f.setAttribute("jdk.xml.maxElementDepth", Integer.toString(MAX_DEPTH));
        } catch (IllegalArgumentException e) {
            // A parser without the limit: the bridges' catch of a stack overflow still holds.
        }
        DocumentBuilder b = f.newDocumentBuilder();
        b.setErrorHandler(null);
        Document d = b.parse(new ByteArrayInputStream(body));
        return d.getDocumentElement();
    }

    // The first child element of that name, or null.
    public static Element child(Element parent, String name) {
        for (Node n = parent.getFirstChild(); n != null; n = n.getNextSibling()) {
            if (n instanceof Element && ((Element) n).getTagName().equals(name)) return (Element) n;
        }
        return null;
    }

    public static String childText(Element parent, String name) {
        Element e = child(parent, name);
        return e == null ? null : e.getTextContent().trim();
    }

    public static String message(Exception e) {
        String text = e.getMessage();
        return text != null ? text : e.getClass().getName();
    }
}
