package bridgetest;

import java.util.Calendar;
import java.util.TimeZone;

// The host's test class: each run's word 1 names what it does.
public class Host {
    static native int fJVMProgressCallback(float progress);
    static native void fJVMSaveExceptionMessage(String message);
    // Test natives: what the Java side saw, and an object whose fields are read.
    static native void sawAnswer(int answer);
    static native void saveFields(Host fields);

    int count;
    long size;
    float ratio;
    boolean flag;
    String name;
    Calendar when;

    static Calendar utc(int year) {
        Calendar c = Calendar.getInstance(TimeZone.getTimeZone("UTC"));
        c.clear();
        c.set(year, Calendar.JANUARY, 1, 0, 0, 0);
        return c;
    }

    public static void main(String[] args) {
        String command = args.length > 1 ? args[1] : "";
        switch (command) {
            case "progress":
                for (int i = 1; i <= 3; ++i) {
                    int answer = fJVMProgressCallback(i * 25.0f);
                    if (answer != 0) {
                        sawAnswer(answer);
                        return;
                    }
                }
                sawAnswer(0);
                break;
            case "silent":
                // Says nothing for a while, then asks once.
                try {
                    Thread.sleep(Long.parseLong(args[2]));
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                sawAnswer(fJVMProgressCallback(100.0f));
                break;
            case "fault":
                fJVMSaveExceptionMessage("Disk quota exceeded: " + args[2]);
                break;
            case "throw":
                throw new IllegalStateException("thrown on purpose");
            case "heap":
                sawAnswer((int) (Runtime.getRuntime().maxMemory() >> 20));
                break;
            case "oom": {
                // Holds on to memory until the heap is full, and lets the error out of main.
                java.util.List<long[]> held = new java.util.ArrayList<>();
                for (;;) held.add(new long[1 << 20]);
            }
            case "fields": {
                Host h = new Host();
                if (args[2].equals("set")) {
                    h.count = Integer.MAX_VALUE;
                    h.size = 1L << 40;
                    h.ratio = 0.5f;
                    h.flag = true;
                    h.name = "caf\u00e9 \ud83d\ude00";
                    h.when = utc(2001);
                } else if (args[2].equals("epoch")) {
                    h.when = utc(1970);
                }
                saveFields(h);
                break;
            }
            default:
                break;
        }
    }
}
