package net.quarnhaven.wctv;

public class RoleVO {
    public String roleDefinitionLabel;
    public String roleDefinitionDescription;
    public long roleDefinitionID;
    public String roleDefinitionName;
}
