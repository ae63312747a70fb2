package net.quarnhaven.wctv;

public class LearningCtxtVO {
    public String glcID;
    public boolean dirty;
    public String name;
    public long templID;
    public String desc;
    public boolean removed;
    public String label;
    public long ifsID;
    public long rosterID;
    public SourcedIDVO rootSourcedID;
    public SourcedIDVO sourcedID;
}
