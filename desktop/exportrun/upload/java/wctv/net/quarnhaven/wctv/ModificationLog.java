package net.quarnhaven.wctv;

public class ModificationLog {
    public LogEntry[] logEntries;
    public String ident;
}
