/*
 * Declares double-precision inverse hyperbolic functions; arguments outside a domain give NaN.
 */
#pragma once

namespace ak {

double acosh(double);
double asinh(double);
double atanh(double);

}
