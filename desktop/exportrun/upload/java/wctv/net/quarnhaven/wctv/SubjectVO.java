package net.quarnhaven.wctv;

import java.util.Calendar;

public class SubjectVO {
    public String consortiaID;
    public String lastName;
    public String firstName;
    public long personID;
    public String remoteUserID;
    public Calendar lastLogoutTime;
    public String webctID;
}
