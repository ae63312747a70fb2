package net.quarnhaven.wctv;

public class SessionVO {
    public long currentLCID;
    public String pass;
    public String uniqueID;
    public String loginInsID;
    public long institutionID;
    public String screenID;
    public long serverID;
    public String toolCode;
    public String productCode;
    public long templateID;
    public long domainID;
    public String currentLCRole;
    public String loginInsName;
    public String loginGlcID;
    public long currentDomainID;
    public String user;
    public SubjectVO subject;
}
