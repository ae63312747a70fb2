// Annuity and loan functions of the financial built-ins. Money paid out is negative; type 0 puts
// payments at the end of each period, any other value at its start.
#pragma once

#include <vector>

namespace q6_alg {

double fv(double rate, double nper, double pmt, double pv, int type);
double pv(double rate, double nper, double pmt, double fv, int type);
double pmt(double rate, double nper, double pv, double fv, int type);
double nper(double rate, double pmt, double pv, double fv, int type);
double npv(double rate, const std::vector<double>& cash_flows);
double ipmt(double rate, int per, double nper, double pv, double fv, int type);
double CumulativePrincipal(double rate, double nper, double pv, double fv, int start, int end,
                           int type);
double ppmt(double rate, int per, double nper, double pv, double fv, int type);
double cumipmt(double rate, double nper, double pv, int start, int end, int type);
double cumprinc(double rate, double nper, double pv, int start, int end, int type);
// Throws q_lib2::q_x_ratenotfound when 30 steps find no rate.
double rate(double nper, double pmt, double pv, double fv, int type, double guess);

}  // namespace q6_alg
