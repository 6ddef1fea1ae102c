/* sortdemo.c - insertion sort of a small table */
#include <stdio.h>

int main(void)
{
    int a[] = {5, 2, 9, 1, 7};
    int n = 5, i, j, k;
    for (i = 1; i < n; i++) {
        k = a[i];
        for (j = i - 1; j >= 0 && a[j] > k; j--)
            a[j + 1] = a[j];
        a[j + 1] = k;
    }
    for (i = 0; i < n; i++)
        printf("%d\n", a[i]);
    return 0;
}
