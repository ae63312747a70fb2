package net.quarnhaven.bridge;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.net.HttpURLConnection;
import java.net.URL;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.util.Base64;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

// What both bridge classes need of HTTP and XML: a POST to the server (web addresses only, no
// redirects, bounded waits), answers read with a size cap and parsed without document types,
// and the server's fault text turned into an exception. Nothing here logs.
public final class BridgeHttp {
    public static final int CONNECT_TIMEOUT_MS = 30000;
    public static final int READ_TIMEOUT_MS = 300000;
    public static final int MAX_ANSWER = 16 << 20;
    // How often the program is asked while an answer is awaited, as the reachability check does.
    public static final int POLL_MS = 100;

    // The program's answer to a progress report; non-zero asks to stop.
    public interface Progress {
        int report(float percent);
    }

    private BridgeHttp() {}

    public static HttpURLConnection post(String base, String path, String contentType) throws IOException {
        // A POST that failed is never sent again behind the program's back.
        System.setProperty("sun.net.http.retryPost", "false");
        URL url = new URL(base + path);
        String protocol = url.getProtocol();
        if (!protocol.equals("http") && !protocol.equals("https")) throw new IOException("Not a web address.");
        HttpURLConnection c = (HttpURLConnection) url.openConnection();
        c.setInstanceFollowRedirects(false);
        c.setConnectTimeout(CONNECT_TIMEOUT_MS);
        c.setReadTimeout(READ_TIMEOUT_MS);
        c.setDoOutput(true);
        c.setRequestMethod("POST");
        c.setRequestProperty("Content-Type", contentType);
        return c;
    }

    public static void basicAuth(HttpURLConnection c, String user, String password) {
        String credentials = user + ":" + password;
        c.setRequestProperty("Authorization",
            "Basic " + Base64.getEncoder().encodeToString(credentials.getBytes(StandardCharsets.UTF_8)));
    }

    public static String encode(String text) {
        return URLEncoder.encode(text, StandardCharsets.UTF_8);
    }

    public static byte[] readCapped(InputStream in) throws IOException {
        if (in == null) return new byte[0];
        try (InputStream s = in) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[8192];
            int n;
            while ((n = s.read(buffer)) > 0) {
                if (out.size() + n > MAX_ANSWER) throw new IOException("The server's answer is too large.");
                out.write(buffer, 0, n);
            }
            return out.toByteArray();
        }
    }

    // The answer's root element; a failed request becomes an exception with the server's fault text.
    public static Element answer(HttpURLConnection c) throws Exception {
        int status = c.getResponseCode();
        byte[] body = readCapped(status == 200 ? c.getInputStream() : c.getErrorStream());
        Element root = null;
        try {
            root = parse(body);
        } catch (Exception e) {
            if (status == 200) throw new IOException("The server's answer could not be read.");
        }
        if (status != 200 || root == null || root.getTagName().equals("fault")) {
            String text = root != null ? childText(root, "faultstring") : null;
            throw new IOException(text != null && !text.isEmpty() ? text : "The server answered " + status + ".");
        }
        return root;
    }

    // The same, but the answer is awaited on a thread of its own while the program is asked every
    // POLL_MS with the value 0 (which moves no bar): its dialog stays alive while a server says
    // nothing, and a Cancel closes the connection at once instead of waiting out the read timeout.
    public static Element answer(HttpURLConnection c, Progress progress) throws Exception {
        FutureTask<Element> wait = new FutureTask<>(() -> answer(c));
        Thread reader = new Thread(wait, "bridge-answer");
        reader.setDaemon(true);
        reader.start();
        for (;;) {
            try {
                return wait.get(POLL_MS, TimeUnit.MILLISECONDS);
            } catch (TimeoutException e) {
                if (progress.report(0.0f) != 0) {
                    c.disconnect();
                    throw new InterruptedIOException("Cancelled.");
                }
            } catch (ExecutionException e) {
                Throwable cause = e.getCause();
                if (cause instanceof Exception) throw (Exception) cause;
                throw e;
            }
        }
    }

    public static Element parse(byte[] body) throws Exception {
        DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
        f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
        f.setXIncludeAware(false);
        f.setExpandEntityReferences(false);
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
