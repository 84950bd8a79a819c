#pragma once
// All roots of a real polynomial of degree up to 100 (Jenkins-Traub RPOLY:
// scaling, a lower bound of the root moduli, K-polynomial steps without shift,
// fixed shifts from a rotating start, then variable-shift iteration for a
// quadratic factor or a real root). Reentrant; nothing is allocated.
//
// coefficients: degree + 1 values, highest power first. On return *degree is
// the number of roots stored (-1 for a degree above 100, 0 for a zero leading
// coefficient, fewer than asked after 20 shifts without convergence, each
// case with its message on standard output). Roots fill the arrays from slot
// 0; a real root has an imaginary part of exactly 0.

constexpr int RPOLY_MAXDEGREE = 100;

void rpoly_ak1(const double coefficients[], int* degree, double realParts[], double imaginaryParts[]);

// The stages, exposed for their tests. N is the degree of the current
// polynomial, NN = N + 1 its number of coefficients.
void Quad_ak1(double a, double b, double c, double* sr, double* si, double* lr, double* li);
void QuadSD_ak1(int NN, double u, double v, const double p[], double q[], double* a, double* b);
int calcSC_ak1(int N, double a, double b, double* a1, double* a3, double* a7, double* c, double* d, double* e,
               double* f, double* g, double* h, const double K[], double u, double v, double qk[]);
void nextK_ak1(int N, int type, double a, double b, double a1, double* a3, double* a7, double K[], const double qk[],
               const double qp[]);
void newest_ak1(int type, double* uu, double* vv, double a, double a1, double a3, double a7, double b, double c,
                double d, double f, double g, double h, double u, double v, const double K[], int N, const double p[]);
void Fxshfr_ak1(int L2, int* NZ, double sr, double v, double K[], int N, const double p[], int NN, double qp[],
                double u, double* lzi, double* lzr, double* szi, double* szr);
void QuadIT_ak1(int N, int* NZ, double uu, double vv, double* szr, double* szi, double* lzr, double* lzi, double qp[],
                int NN, double* a, double* b, const double p[], double qk[], double* a1, double* a3, double* a7,
                double* c, double* d, double* e, double* f, double* g, double* h, double K[]);
void RealIT_ak1(int* iFlag, int* NZ, double* sss, int N, const double p[], int NN, double qp[], double* szr,
                double* szi, double K[], double qk[]);
