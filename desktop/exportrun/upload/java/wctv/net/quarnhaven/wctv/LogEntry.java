package net.quarnhaven.wctv;

public class LogEntry {
    public String message;
    public int level;
}
