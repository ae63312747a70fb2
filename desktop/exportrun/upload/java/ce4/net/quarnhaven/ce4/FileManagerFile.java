package net.quarnhaven.ce4;

import java.util.Calendar;

// A file in a course's file area, as the server describes it after an upload.
public class FileManagerFile {
    public String type;
    public String path;
    public Calendar lastModified;
    public long contentSize;
}
