float fromSecond;
