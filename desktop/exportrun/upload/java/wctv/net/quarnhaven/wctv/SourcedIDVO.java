package net.quarnhaven.wctv;

public class SourcedIDVO {
    public String myID;
    public String source;
}
