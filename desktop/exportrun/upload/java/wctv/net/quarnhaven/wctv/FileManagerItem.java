package net.quarnhaven.wctv;

import java.util.Calendar;

public class FileManagerItem {
    public long id;
    public long containingFolderId;
    public String name;
    public Calendar lastModified;
    public Calendar created;
    public String type;
    public String owner;
    public boolean privateItem;
    public String path;
}
