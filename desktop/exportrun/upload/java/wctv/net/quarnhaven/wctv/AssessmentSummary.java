package net.quarnhaven.wctv;

public class AssessmentSummary {
    public String assessmentType;
    public int numberOfAssessmentItems;
    public String ident;
    public boolean hasSubmissions;
    public String title;
    public float maxScore;
}
